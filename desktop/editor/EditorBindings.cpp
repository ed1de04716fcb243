/*
 * Copies a task profile into the editor's controls and back, and does the same for one rule and
 * the wizard's controls. Two tables, ProfileRows and WizardRows, pair a control name with the
 * functions that fill and store its member; Fill, Store, FillWizard and StoreWizard walk them in
 * order, then handle by hand the values that depend on several controls or on a kind. Rows that
 * read the profile during a store rely on earlier rows having written it. The fingerprint reads
 * the same tables plus the lists of hand-handled controls, so a control left out of both is stored
 * or shown without counting as a change.
 */
#include "desktop/editor/EditorBindings.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <functional>
#include <optional>
#include <type_traits>

#include "desktop/editor/EditorBridge.h"
#include "desktop/shell/DialogHelpers.h"

namespace desktop::editor {
namespace {

using profiles::CustomFtpRule;
using profiles::CustomFtpServer;

// The member a row binds, for a const and a non-const profile or rule alike.
#define MEMBER(path) \
  [](auto& o) -> auto& { return o.path; }

// Casts to the member's own type, so one row builder serves members of different integer or enum
// types. The cast does not check the range: a value too large for a narrow member is converted,
// not refused.
template <class Target, class Value>
void Assign(Target& target, Value value) {
  target = static_cast<std::remove_reference_t<Target>>(value);
}

// An index outside the list becomes -1, which clears the selection. With three entries, 2 selects
// the last one, while 3 or -5 selects nothing.
void SetIndex(QComboBox* combo, int index) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}
// Turns "nothing selected" (-1) into the first entry, for members that must hold a valid entry
// number.
int IndexOrZero(const QComboBox* combo) { return std::max(combo->currentIndex(), 0); }
// Blanks around the number are accepted: " 21 " gives 21. Empty text, "12a" and a number too big
// for int all fail in toInt and give the fallback.
int NumberOr(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : fallback;
}
// Counts the seconds on from midnight, since QTime has no date to carry. TimeValue is the way
// back.
QTime TimeOf(platform::DateTime time) { return QTime(0, 0).addSecs(time.SecondsOfDay()); }
platform::DateTime TimeValue(const QTime& time) {
  // The time is a fraction of a day: 06:00:00 is 21600 seconds, and 21600 / 86400.0 gives 0.25.
  // The divisor must stay a floating-point number, because integer division would turn every time
  // of day into 0.
  return platform::DateTime((time.hour() * 3600 + time.minute() * 60 + time.second()) / 86400.0);
}

// A control's value as text, whatever its kind (the fingerprint's reading).
QString ControlValue(const QWidget* w) {
  // The casts test the real class of the widget, and none of the classes tested here derives from
  // another, so at most one branch fits.
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
  if (auto* check = qobject_cast<const QAbstractButton*>(w)) return check->isChecked() ? "1" : "0";
  // No selection reads as -1, so it differs from the first entry's 0.
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return QString::number(combo->currentIndex());
  // Whole seconds, the same precision TimeValue stores; a difference in milliseconds is not a
  // change.
  if (auto* time = qobject_cast<const QTimeEdit*>(w))
    return QString::number(time->time().msecsSinceStartOfDay() / 1000);
  if (auto* spin = qobject_cast<const QSpinBox*>(w)) return QString::number(spin->value());
  if (auto* list = qobject_cast<const QListWidget*>(w)) {
    // One digit per entry in list order: four entries with the second and fourth ticked read
    // "0101".
    QString bits;
    for (int i = 0; i < list->count(); ++i) bits += list->item(i)->checkState() == Qt::Checked ? "1" : "0";
    return bits;
  }
  if (auto* script = qobject_cast<const QsciScintilla*>(w)) return script->text();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return memo->toPlainText();
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  // A kind of control not tested above reads as empty text, so the fingerprint would miss its
  // changes. Add a branch when a table gains a new kind of widget.
  return {};
}

// The result has 32 hex digits whatever the length of the text, which lets Fingerprint append
// digests one after another without a separator.
QString Md5Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// ---------------------------------------------------------------------------------------------
// The task editor's table.

// OnSave rows are stored only when the editor closes with OK (the full store); the explorer's
// reading of the connection leaves them out.
enum class Scope { Always, OnSave };

// One control and how its value travels. The fill and store functions cast the widget with
// static_cast, without a check, so the control named here must be of the class that the row's
// builder expects.
struct ProfileRow {
  EditorPage page;
  const char* control;
  // True for text boxes that hold a number, as made by Number; EditorControls passes it on. Spin
  // boxes leave it false.
  bool number;
  Scope scope;
  std::function<void(QWidget*, const CustomFtpServer&)> fill;
  // `full` is true for the store on OK. Only then may a row write back into its control; the
  // explorer's reading must leave the controls as they are.
  std::function<void(QWidget*, CustomFtpServer&, bool full)> store;
};

using P = EditorPage;

// A text box and a text member.
template <class Get>
ProfileRow Text(P page, const char* control, Get get, Scope scope = Scope::Always) {
  // `get` returns a reference to the member, so the same function reads a const profile in fill
  // and is assigned to in store.
  return {page,
          control,
          false,
          scope,
          [get](QWidget* w, const CustomFtpServer& p) { static_cast<QLineEdit*>(w)->setText(Q(get(p))); },
          [get](QWidget* w, CustomFtpServer& p, bool) { get(p) = S(static_cast<QLineEdit*>(w)->text()); }};
}
// A text box that keeps its design text for an empty (or blank) member.
template <class Get>
ProfileRow TextUnlessEmpty(P page, const char* control, Get get, bool blankIsEmpty = false,
                           Scope scope = Scope::Always) {
  // Only fill is replaced and store stays that of Text. A member that was empty therefore takes
  // over the text the box shows when the profile is stored.
  ProfileRow row = Text(page, control, get, scope);
  row.fill = [get, blankIsEmpty](QWidget* w, const CustomFtpServer& p) {
    const QString text = Q(get(p));
    // Trimming only decides whether the text counts as empty; the box receives it with its blanks.
    // With blankIsEmpty a member of three spaces leaves the box alone, without it the spaces are
    // shown.
    if (!(blankIsEmpty ? text.trimmed() : text).isEmpty()) static_cast<QLineEdit*>(w)->setText(text);
  };
  return row;
}
// A number typed in a text box; text that is no number stores `fallback` (none: the member stays).
template <class Get>
ProfileRow Number(P page, const char* control, Get get, std::optional<int> fallback) {
  return {page,
          control,
          true,
          Scope::Always,
          [get](QWidget* w, const CustomFtpServer& p) { static_cast<QLineEdit*>(w)->setText(QString::number(get(p))); },
          [get, fallback](QWidget* w, CustomFtpServer& p, bool) {
            // Without a fallback, value_or yields the member's present value, so bad input changes
            // nothing: a port of 21 stays 21 when the box reads "abc". With a fallback of 1080,
            // the same text stores 1080.
            Assign(get(p), NumberOr(static_cast<QLineEdit*>(w)->text(), fallback.value_or(get(p))));
          }};
}
template <class Get>
ProfileRow Check(P page, const char* control, Get get, Scope scope = Scope::Always) {
  return {page,
          control,
          false,
          scope,
          [get](QWidget* w, const CustomFtpServer& p) { static_cast<QCheckBox*>(w)->setChecked(get(p)); },
          [get](QWidget* w, CustomFtpServer& p, bool) { get(p) = static_cast<QCheckBox*>(w)->isChecked(); }};
}
// A check box that reads the opposite of its member.
template <class Get>
ProfileRow CheckNot(P page, const char* control, Get get) {
  // Both directions negate, so a value survives the round trip: a member that is false ticks the
  // box, and a ticked box stores false.
  return {page,
          control,
          false,
          Scope::Always,
          [get](QWidget* w, const CustomFtpServer& p) { static_cast<QCheckBox*>(w)->setChecked(!get(p)); },
          [get](QWidget* w, CustomFtpServer& p, bool) { get(p) = !static_cast<QCheckBox*>(w)->isChecked(); }};
}
// A drop-down list whose entry number is the member (a number out of the list selects nothing).
template <class Get>
ProfileRow Index(P page, const char* control, Get get, Scope scope = Scope::Always) {
  // The store passes on currentIndex as it is, so nothing selected gives -1. RuleIndex, for the
  // wizard, gives 0 in that case.
  return {page,
          control,
          false,
          scope,
          [get](QWidget* w, const CustomFtpServer& p) { SetIndex(static_cast<QComboBox*>(w), get(p)); },
          [get](QWidget* w, CustomFtpServer& p, bool) { Assign(get(p), static_cast<QComboBox*>(w)->currentIndex()); }};
}
// A drop-down list whose entries stand for `values`; a member that is none of them selects entry
// `otherIndex`. `storeMapped`: nothing selected stores the first value, else the entry number.
template <class Get>
ProfileRow IndexOf(P page, const char* control, Get get, std::vector<int> values, int otherIndex, bool storeMapped) {
  // Each lambda holds its own copy of `values`, because the parameter is gone when the row is
  // used. Position in the list and stored value are linked in both directions, so the entries of
  // the drop-down must stand in the order of `values`.
  return {
      page,
      control,
      false,
      Scope::Always,
      [get, values, otherIndex](QWidget* w, const CustomFtpServer& p) {
        // Compared as int, so the member's own integer or enum type does not matter. With values
        // {0, 1, 2} and otherIndex 1, a member of 2 selects entry 2 and a member of 7 selects
        // entry 1.
        const auto found = std::find(values.begin(), values.end(), static_cast<int>(get(p)));
        static_cast<QComboBox*>(w)->setCurrentIndex(found == values.end() ? otherIndex : int(found - values.begin()));
      },
      [get, values, storeMapped](QWidget* w, CustomFtpServer& p, bool) {
        const int index = static_cast<QComboBox*>(w)->currentIndex();
        const bool known = index >= 0 && index < int(values.size());
        // With values {0, 1, 2} and nothing selected, storeMapped gives values[0], here 0, and
        // without it -1 is stored. `values` must not be empty when storeMapped is set.
        Assign(get(p), storeMapped ? (known ? values[index] : values[0]) : index);
      }};
}
template <class Get>
ProfileRow Spin(P page, const char* control, Get get, Scope scope = Scope::Always) {
  // QSpinBox limits setValue to the range of the box. A member outside that range shows as the
  // nearest bound, and that bound is what a later store writes.
  return {page,
          control,
          false,
          scope,
          [get](QWidget* w, const CustomFtpServer& p) { static_cast<QSpinBox*>(w)->setValue(get(p)); },
          [get](QWidget* w, CustomFtpServer& p, bool) { Assign(get(p), static_cast<QSpinBox*>(w)->value()); }};
}
// A multi-line box.
template <class Get>
ProfileRow Lines(P page, const char* control, Get get, Scope scope = Scope::Always) {
  // For the QsciScintilla editors only. The description box is a QPlainTextEdit and so has a row
  // of its own.
  return {page,
          control,
          false,
          scope,
          [get](QWidget* w, const CustomFtpServer& p) { static_cast<QsciScintilla*>(w)->setText(Q(get(p))); },
          [get](QWidget* w, CustomFtpServer& p, bool) { get(p) = S(static_cast<QsciScintilla*>(w)->text()); }};
}
// A caption showing a text or a number (the terminal font).
template <class Get>
ProfileRow Caption(P page, const char* control, Get get) {
  return {page,
          control,
          false,
          Scope::Always,
          [get](QWidget* w, const CustomFtpServer& p) {
            // get(p) is a reference, so its type is stripped before the test. The branch must be
            // chosen at compile time, because the text conversion would not compile for a number
            // nor the number conversion for a text.
            if constexpr (std::is_arithmetic_v<std::remove_cvref_t<decltype(get(p))>>)
              static_cast<QLabel*>(w)->setText(QString::number(get(p)));
            else
              static_cast<QLabel*>(w)->setText(Q(get(p)));
          },
          [get](QWidget* w, CustomFtpServer& p, bool) {
            // The label itself carries the value between fill and store, so it must show the bare
            // name or number with no words around it. A size of 10 is shown as "10" and read back
            // as 10; text that is no number keeps the member.
            const QString text = static_cast<QLabel*>(w)->text();
            if constexpr (std::is_arithmetic_v<std::remove_cvref_t<decltype(get(p))>>)
              Assign(get(p), NumberOr(text, get(p)));
            else
              get(p) = S(text);
          }};
}

// The row order is part of the behaviour: it sets the order in which controls are filled and
// members stored, and the order of values in the fingerprint.
const std::vector<ProfileRow>& ProfileRows() {
  // Built on first use and kept for the life of the program, so callers may hold the reference and
  // the row functions are not set up again for each walk.
  static const std::vector<ProfileRow> rows = [] {
    std::vector<ProfileRow> r = {
        // Connection. The port is filled before the protocol: a new profile's proposed port follows it.
        Text(P::Connection, "Edit1", MEMBER(server_ip)),
        Number(P::Connection, "Edit2", MEMBER(server_port), std::nullopt),
        {P::Connection, "ProtocolComboBox", false, Scope::Always,
         [](QWidget* w, const CustomFtpServer& p) {
           auto* combo = static_cast<QComboBox*>(w);
           // SetIndex clears the selection for a number out of the list, and the next line then
           // falls back to the first entry, so the editor opens with a protocol chosen.
           SetIndex(combo, p.protocol_type);
           if (combo->currentIndex() < 0) combo->setCurrentIndex(0);
         },
         [](QWidget* w, CustomFtpServer& p, bool) { p.protocol_type = static_cast<QComboBox*>(w)->currentIndex(); }},
        // Empty credentials store the defaults; after OK the boxes show them too.
        {P::Connection, "Edit3", false, Scope::Always,
         [](QWidget* w, const CustomFtpServer& p) { static_cast<QLineEdit*>(w)->setText(Q(p.server_user_name)); },
         [](QWidget* w, CustomFtpServer& p, bool full) {
           auto* box = static_cast<QLineEdit*>(w);
           QString user = box->text();
           // Only a truly empty box takes the default; a box of spaces is stored as typed. On a
           // partial store the default goes to the profile alone, so reading the connection does
           // not alter the fingerprint.
           if (user.isEmpty()) {
             user = QStringLiteral("anonymous");
             if (full) box->setText(user);
           }
           p.server_user_name = S(user);
         }},
        {P::Connection, "Edit4", false, Scope::Always,  // after the protocol: FTP and FTPS only
         [](QWidget* w, const CustomFtpServer& p) { static_cast<QLineEdit*>(w)->setText(Q(p.server_user_password)); },
         [](QWidget* w, CustomFtpServer& p, bool full) {
           auto* box = static_cast<QLineEdit*>(w);
           QString password = box->text();
           // The protocol row has already run in this pass, so p.protocol_type is the editor's
           // present choice and not the one the profile came with. For SFTP an empty password
           // stays empty.
           if (password.isEmpty() && p.protocol_type >= profiles::ptFtp &&
               p.protocol_type <= profiles::ptFtpsImplicit) {
             password = QString::fromLatin1(profiles::kPlaceholderPassword);
             if (full) box->setText(password);
           }
           p.server_user_password = S(password);
         }},
        IndexOf(P::Connection, "TransferTypeComboBox", MEMBER(transfer_type), {0, 1, 2}, 1, false),
        Spin(P::Connection, "Edit17", MEMBER(relogin_count)),
        Spin(P::Connection, "Edit28", MEMBER(server_time_zone)),
        CheckNot(P::Connection, "ZoneFromServerCheckBox", MEMBER(server_time_zone_named)),
        Check(P::Connection, "CheckBox3", MEMBER(server_passive)),
        Check(P::Connection, "CheckBox15", MEMBER(disable_utf8)),
        {P::Connection, "Edit26", false, Scope::Always,  // a blank description keeps the box's text
         [](QWidget* w, const CustomFtpServer& p) {
           if (!Q(p.server_description).trimmed().isEmpty())
             static_cast<QPlainTextEdit*>(w)->setPlainText(Q(p.server_description));
         },
         [](QWidget* w, CustomFtpServer& p, bool) {
           p.server_description = S(static_cast<QPlainTextEdit*>(w)->toPlainText());
         }},

        // FTP proxy.
        Index(P::FtpProxy, "ProxyComboBox", MEMBER(proxy_used_type)),
        Text(P::FtpProxy, "Edit7", MEMBER(proxy_ip)),
        Number(P::FtpProxy, "Edit8", MEMBER(proxy_port), 0),
        Index(P::FtpProxy, "FlatComboBoxZe2", MEMBER(proxy_type)),
        Check(P::FtpProxy, "CheckBox1", MEMBER(ftp_proxy_auth_need)),
        Text(P::FtpProxy, "Edit9", MEMBER(proxy_user_name)),
        Text(P::FtpProxy, "Edit10", MEMBER(proxy_user_password)),
        Text(P::FtpProxy, "Edit5", MEMBER(proxy_socks_ip)),
        Number(P::FtpProxy, "Edit6", MEMBER(proxy_socks_port), 1080),
        Index(P::FtpProxy, "FlatComboBoxZe4", MEMBER(proxy_socks_ver)),
        Check(P::FtpProxy, "CheckBox4", MEMBER(socks_proxy_auth_need)),
        Text(P::FtpProxy, "Edit18", MEMBER(proxy_socks_user_name)),
        Text(P::FtpProxy, "Edit19", MEMBER(proxy_socks_user_password)),
        Text(P::FtpProxy, "Edit12", MEMBER(proxy_http_ip)),
        Number(P::FtpProxy, "Edit13", MEMBER(proxy_http_port), 0),
        Check(P::FtpProxy, "CheckBox5", MEMBER(http_proxy_auth_need)),
        Text(P::FtpProxy, "Edit14", MEMBER(proxy_http_user_name)),
        Text(P::FtpProxy, "Edit15", MEMBER(proxy_http_user_password)),

        // TLS.
        IndexOf(P::Tls, "SSLAuthComboBox", MEMBER(ssl_auth_type), {0, 1, 2}, 0, true),
        Index(P::Tls, "ComboBox1", MEMBER(ssl_type)),
        Text(P::Tls, "Edit23", MEMBER(ssl_pem_cert_file)),
        Text(P::Tls, "Edit24", MEMBER(ssl_pem_cert_key)),
        Text(P::Tls, "Edit25", MEMBER(ssl_pem_cert_key_pwd)),
        Text(P::Tls, "Edit22", MEMBER(ssl_pkc_cert_file)),
        Text(P::Tls, "Edit27", MEMBER(ssl_pkc_key_pwd)),
        Check(P::Tls, "CheckBox26", MEMBER(ssl_tlsondata)),
        Check(P::Tls, "CheckBox43", MEMBER(use_ssl_session_resumption)),
        Check(P::Tls, "CheckBox44", MEMBER(ignore_crl_and_ocsp)),
        Check(P::Tls, "CheckBox48", MEMBER(check_cert_subject)),

        // Advanced.
        Index(P::Advanced, "ComboBox6", MEMBER(list_command_index)),
        TextUnlessEmpty(P::Advanced, "Edit31", MEMBER(list_command_text), true),
        Check(P::Advanced, "CheckBox8", MEMBER(mask_is_case_sencitive)),
        Check(P::Advanced, "CheckBox42", MEMBER(adjust_pasv_address)),
        Text(P::Advanced, "Edit37", MEMBER(xmd5_command)),
        Check(P::Advanced, "CheckBox40", MEMBER(cwd_before_stor)),
        CheckNot(P::Advanced, "CheckBox13", MEMBER(use_smart_compare)),
        Number(P::Advanced, "Edit20", MEMBER(down_band_limit), 0),
        Number(P::Advanced, "Edit21", MEMBER(uplo_band_limit), 0),

        // Miscellaneous (the log file name is a special case: it is derived from the host).
        Spin(P::Miscellaneous, "Edit16", MEMBER(server_log_max_size), Scope::OnSave),
        Check(P::Miscellaneous, "CheckBox2", MEMBER(server_log_clear)),
        Check(P::Miscellaneous, "CheckBox22", MEMBER(detailed_log)),
        Index(P::Miscellaneous, "ComboBox2", MEMBER(data_recv_buff_size)),
        Index(P::Miscellaneous, "ComboBox3", MEMBER(data_send_buff_size)),
        Index(P::Miscellaneous, "ComboBox4", MEMBER(command_recv_buff_size)),
        Index(P::Miscellaneous, "ComboBox5", MEMBER(command_send_buff_size)),
        Check(P::Miscellaneous, "CheckBox41", MEMBER(send_keepalive)),
        Spin(P::Miscellaneous, "Edit59", MEMBER(send_keepalive_interval)),
        Spin(P::Miscellaneous, "Edit60", MEMBER(socket_timeout)),

        // Scheduler (the times and weekdays are a special case: what is stored depends on the kind).
        Index(P::Scheduler, "ComboBox7", MEMBER(scheduler_type_new), Scope::OnSave),
        Check(P::Scheduler, "CheckBox20", MEMBER(scheduler_repetitive), Scope::OnSave),
        Check(P::Scheduler, "CheckBox21", MEMBER(scheduler_is_need_stop), Scope::OnSave),
        Lines(P::Scheduler, "SynEdit3", MEMBER(crontab_entries), Scope::OnSave),
        Text(P::Scheduler, "Edit34", MEMBER(watch_path), Scope::OnSave),
        Check(P::Scheduler, "CheckBox19", MEMBER(watch_subfolders), Scope::OnSave),
        Check(P::Scheduler, "CheckBox16", MEMBER(watch_modify), Scope::OnSave),
        Check(P::Scheduler, "CheckBox17", MEMBER(watch_rename), Scope::OnSave),
        Check(P::Scheduler, "CheckBox18", MEMBER(watch_delete), Scope::OnSave),
        Index(P::Scheduler, "ComboBox8", MEMBER(watch_filter_type), Scope::OnSave),
        TextUnlessEmpty(P::Scheduler, "Edit35", MEMBER(watch_filter_string), false, Scope::OnSave),
        Spin(P::Scheduler, "Edit36", MEMBER(wait_seconds), Scope::OnSave),

        // Programs.
        Check(P::Programs, "CheckBox9", MEMBER(run_before_connect)),
        TextUnlessEmpty(P::Programs, "Edit32", MEMBER(run_before_connect_param1)),
        TextUnlessEmpty(P::Programs, "Edit33", MEMBER(run_before_connect_param2)),
        Check(P::Programs, "CheckBox14", MEMBER(run_before_connect_wait_done)),
        Check(P::Programs, "CheckBox7", MEMBER(run_after_all_complete)),
        TextUnlessEmpty(P::Programs, "Edit29", MEMBER(run_after_all_complete_param1)),
        TextUnlessEmpty(P::Programs, "Edit30", MEMBER(run_after_all_complete_param2)),
        Check(P::Programs, "CheckBox6", MEMBER(run_after_all_complete_is_transfered)),

        // FTP and shell commands: a special case (one set of scripts on the page of the protocol).

        // SFTP proxy.
        Index(P::SftpProxy, "ComboBox9", MEMBER(sftp_proxy_type)),
        Text(P::SftpProxy, "Edit38", MEMBER(sftp_socks_server)),
        Number(P::SftpProxy, "Edit39", MEMBER(sftp_socks_port), 0),  // an unused port may be empty
        Index(P::SftpProxy, "ComboBox10", MEMBER(sftp_socks_version)),
        Check(P::SftpProxy, "CheckBox23", MEMBER(sftp_socks_authentication)),
        Text(P::SftpProxy, "Edit40", MEMBER(sftp_socks_user_code)),
        Text(P::SftpProxy, "Edit41", MEMBER(sftp_socks_password)),
        Text(P::SftpProxy, "Edit42", MEMBER(sftp_web_tunnel_address)),
        Number(P::SftpProxy, "Edit43", MEMBER(sftp_web_tunnel_port), 0),
        Check(P::SftpProxy, "CheckBox24", MEMBER(sftp_web_tunnel_authentication)),
        Text(P::SftpProxy, "Edit44", MEMBER(sftp_web_tunnel_user_id)),
        Text(P::SftpProxy, "Edit45", MEMBER(sftp_web_tunnel_password)),

        // SFTP options.
        {P::SftpOptions, "CheckListBox1", false, Scope::Always,  // bit n: version n; none ticked means 3
         [](QWidget* w, const CustomFtpServer& p) {
           auto* list = static_cast<QListWidget*>(w);
           // Each set bit ticks the entry at its position: a stored 12 is 4 + 8 and ticks entries
           // 2 and 3.
           for (int i = 0; i < list->count(); ++i)
             if (p.sftp_versions_new & (1u << i)) list->item(i)->setCheckState(Qt::Checked);
         },
         [](QWidget* w, CustomFtpServer& p, bool) {
           auto* list = static_cast<QListWidget*>(w);
           // The mask has 16 bits, so it can carry list entries 0 to 15.
           uint16_t versions = 0;
           for (int i = 0; i < list->count(); ++i)
             if (list->item(i)->checkState() == Qt::Checked) versions |= uint16_t(1u << i);
           // 8 is 1 << 3, the bit of entry 3, so the stored mask is not zero even when the user
           // clears the whole list.
           p.sftp_versions_new = versions == 0 ? 8 : versions;
         }},
        Index(P::SftpOptions, "ComboBox11", MEMBER(sftp_ssh_auth_order)),
        Text(P::SftpOptions, "Edit47", MEMBER(sftp_privat_key_file)),
        Text(P::SftpOptions, "Edit48", MEMBER(sftp_privat_key_passphrase)),
        Check(P::SftpOptions, "CheckBox25", MEMBER(sftp_force_compression)),
        Spin(P::SftpOptions, "Edit46", MEMBER(sftp_compression_level)),
        Check(P::SftpOptions, "CheckBox49", MEMBER(sftp_mitigating_terrapin_attack)),
        Check(P::SftpOptions, "CheckBox45", MEMBER(sftp_auto_adjust_transfer_block)),
        Check(P::SftpOptions, "CheckBox46", MEMBER(sftp_auto_adjust_ciphers)),
        Check(P::SftpOptions, "CheckBox47", MEMBER(sftp_use_well_known_algorithms)),

        // Terminal (rows and columns are a special case: a legacy pair is turned round).
        Text(P::Terminal, "Edit52", MEMBER(terminal.TerminalType)),
        Check(P::Terminal, "CheckBox31", MEMBER(terminal.AutoWrap)),
        Check(P::Terminal, "CheckBox32", MEMBER(terminal.GraphicDraw)),
        Check(P::Terminal, "CheckBox33", MEMBER(terminal.AutoRepaint)),
        Check(P::Terminal, "CheckBox34", MEMBER(terminal.LocalEcho)),
        Check(P::Terminal, "CheckBox35", MEMBER(terminal.AutoLF)),
        Check(P::Terminal, "CheckBox36", MEMBER(terminal.AutoCR)),
        Check(P::Terminal, "CheckBox37", MEMBER(terminal.Xlat)),
        Check(P::Terminal, "CheckBox38", MEMBER(terminal.MonoChrome)),
        Check(P::Terminal, "CheckBox39", MEMBER(terminal.NoScrollBar)),
        Number(P::Terminal, "Edit55", MEMBER(terminal.BackRows), std::nullopt),
        Index(P::Terminal, "ComboBox12", MEMBER(terminal.BackColor)),
        Number(P::Terminal, "Edit56", MEMBER(terminal.LineHeight), std::nullopt),
        Number(P::Terminal, "Edit57", MEMBER(terminal.CharWidth), std::nullopt),
        Index(P::Terminal, "ComboBox13", MEMBER(terminal.SelectMode)),
        Caption(P::Terminal, "Label90", MEMBER(terminal.FontName)),
        Caption(P::Terminal, "Label91", MEMBER(terminal.FontSize)),
        Index(P::Terminal, "ComboBox14", MEMBER(terminal.CaretType)),
        Text(P::Terminal, "Edit58", MEMBER(terminal.FuncKeysFile)),

        // E-mail.
        Check(P::Mail, "CheckBox30", MEMBER(profile_is_send_email)),
        Text(P::Mail, "Edit49", MEMBER(profile_send_to_address)),
        Text(P::Mail, "Edit50", MEMBER(profile_send_to_subject)),
        Lines(P::Mail, "SynEdit6", MEMBER(profile_send_to_message_body)),
        Text(P::Mail, "Edit51", MEMBER(profile_send_to_attached_file)),
    };
    return r;
  }();
  // The vector is const, and Fill, Store and EditorControls all walk this same instance, so they
  // agree on the order.
  return rows;
}

// The special cases' controls, by page.
struct SpecialControls {
  // Fill and Store handle these controls by hand. The names are listed so that EditorControls can
  // report them with their page and the fingerprint reads them; a new special case needs an entry
  // here as well.
  EditorPage page;
  std::vector<const char*> names;
};
// Both script pages are listed although a profile uses one of them, so an edit on either page
// counts as a change.
const std::vector<SpecialControls> kSpecialControls = {
    {P::Miscellaneous, {"Edit11"}},
    {P::Scheduler,
     {"DateTimePicker1", "DateTimePicker2", "DateTimePicker3", "Vosk1", "Poned1", "Vtor", "Sred1", "Chet1", "Pytn1",
      "Subo1"}},
    {P::FtpCommands, {"CheckBox10", "SynEdit1", "CheckBox11", "SynEdit2", "CheckBox12"}},
    {P::Terminal, {"Edit53", "Edit54"}},
    {P::ShellCommands, {"CheckBox27", "SynEdit4", "CheckBox28", "SynEdit5", "CheckBox29"}},
};

// The callers use the result without testing it. A name missing from the window stops at the
// assertion in a debug build and gives a null pointer where assertions are off, so names in the
// tables must match the objectName exactly.
QWidget* Find(const TAddEdit& editor, const char* name) {
  // Only the editor's own controls (a wizard open above it has controls of the same names).
  for (QWidget* w : editor.findChildren<QWidget*>(QString::fromLatin1(name)))
    if (w->window() == &editor) return w;
  Q_ASSERT_X(false, "EditorBindings", name);
  return nullptr;
}

// The five script values on the FTP or the shell commands page.
struct ScriptControls {
  // Non-owning pointers to one page's controls. Fill and Store pick the page once and then run the
  // same code for FTP and for shell scripts.
  QCheckBox* before;
  QsciScintilla* beforeText;
  QCheckBox* after;
  QsciScintilla* afterText;
  QCheckBox* afterOnlyIfAll;
};

// ---------------------------------------------------------------------------------------------
// The rule wizard's table.

struct RuleRowBinding {
  // Like ProfileRow, but for one rule and the wizard. There is no page or scope, since StoreWizard
  // takes every row.
  const char* control;
  std::function<void(QWidget*, const CustomFtpRule&)> fill;
  std::function<void(const QWidget*, CustomFtpRule&)> store;
  // Reads the rule and not a control, so the fingerprint can cover rules whose wizard is closed.
  std::function<QString(const CustomFtpRule&)> text;  // the member, for the fingerprint
};

// Used for comparing only: blanks added before or after a value do not make the rule count as
// changed, though they are stored.
QString Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }
// Multi-line texts: each line trimmed; the line breaks stay, so joining two lines counts as a change.
QString TrimmedLines(const std::string& text) {
  // "pwd  \n  ls" compares equal to "pwd\nls", and a carriage return at a line's end is trimmed
  // too. "pwd ls" on one line stays different.
  QStringList lines = QString::fromStdString(text).split('\n');
  for (QString& line : lines) line = line.trimmed();
  return lines.join('\n');
}

template <class Get>
RuleRowBinding RuleBox(const char* control, Get get) {
  // The text is stored as typed and trimmed only for the comparison.
  return {control, [get](QWidget* w, const CustomFtpRule& r) { static_cast<QLineEdit*>(w)->setText(Q(get(r))); },
          [get](const QWidget* w, CustomFtpRule& r) { get(r) = S(static_cast<const QLineEdit*>(w)->text()); },
          [get](const CustomFtpRule& r) { return Trimmed(get(r)); }};
}
template <class Get>
RuleRowBinding RuleLines(const char* control, Get get) {
  // Like RuleBox, for the script and message editors. The comparison goes line by line, because
  // blanks at the ends of inner lines should not count either.
  return {control, [get](QWidget* w, const CustomFtpRule& r) { static_cast<QsciScintilla*>(w)->setText(Q(get(r))); },
          [get](const QWidget* w, CustomFtpRule& r) { get(r) = S(static_cast<const QsciScintilla*>(w)->text()); },
          [get](const CustomFtpRule& r) { return TrimmedLines(get(r)); }};
}
template <class Get>
RuleRowBinding RuleCheck(const char* control, Get get) {
  return {control, [get](QWidget* w, const CustomFtpRule& r) { static_cast<QCheckBox*>(w)->setChecked(get(r)); },
          [get](const QWidget* w, CustomFtpRule& r) { get(r) = static_cast<const QCheckBox*>(w)->isChecked(); },
          [get](const CustomFtpRule& r) { return QString(get(r) ? "1" : "0"); }};
}
// A drop-down list whose entry number is the member; nothing selected stores the first entry.
template <class Get>
RuleRowBinding RuleIndex(const char* control, Get get) {
  // A stored number out of the list selects nothing and is then stored as 0. The comparison text
  // shows the rule's own number, so that step from, say, 9 to 0 counts as a change.
  return {control, [get](QWidget* w, const CustomFtpRule& r) { SetIndex(static_cast<QComboBox*>(w), get(r)); },
          [get](const QWidget* w, CustomFtpRule& r) { Assign(get(r), IndexOrZero(static_cast<const QComboBox*>(w))); },
          [get](const CustomFtpRule& r) { return QString::number(get(r)); }};
}
// "Exclude" and "Include": the member is true for Include.
template <class Get>
RuleRowBinding RuleInclude(const char* control, Get get) {
  // Entry 0 is Exclude and entry 1 Include. The test for 1 makes an empty selection store false,
  // the same as Exclude.
  return {control,
          [get](QWidget* w, const CustomFtpRule& r) { static_cast<QComboBox*>(w)->setCurrentIndex(get(r) ? 1 : 0); },
          [get](const QWidget* w, CustomFtpRule& r) { get(r) = static_cast<const QComboBox*>(w)->currentIndex() == 1; },
          [get](const CustomFtpRule& r) { return QString(get(r) ? "1" : "0"); }};
}
template <class Get>
RuleRowBinding RuleSpin(const char* control, Get get) {
  // The spin box limits the value to its range on fill, as in Spin, so storing the wizard can
  // bring a number back into range.
  return {control, [get](QWidget* w, const CustomFtpRule& r) { static_cast<QSpinBox*>(w)->setValue(get(r)); },
          [get](const QWidget* w, CustomFtpRule& r) { Assign(get(r), static_cast<const QSpinBox*>(w)->value()); },
          [get](const CustomFtpRule& r) { return QString::number(get(r)); }};
}

// Many names here also occur in the editor's table but mean the wizard's own controls, so these
// rows must be looked up with the Find that takes a TWizardForm. The order also fixes where each
// value stands in RuleText.
const std::vector<RuleRowBinding>& WizardRows() {
  static const std::vector<RuleRowBinding> rows = {
      // Paths page (the direction and the paths are a special case).
      RuleIndex("ComboBox3", MEMBER(sync_subfolder_level)),
      RuleIndex("ComboBox6", MEMBER(smart_transfer_type)),
      RuleBox("Edit4", MEMBER(MD5_COMMAND)),
      RuleIndex("ComboBox1", MEMBER(dest_file_exists)),
      // Advanced (the permission digits and the letter case are special cases).
      RuleCheck("CheckBox15", MEMBER(use_temp_destination_file)),
      RuleCheck("CheckBox14", MEMBER(check_source_is_locked)),
      RuleCheck("CheckBox1", MEMBER(del_after_upload)),
      RuleCheck("CheckBox6", MEMBER(delete_source_sub_folders)),
      RuleCheck("CheckBox8", MEMBER(no_compare_before_delete_source)),
      RuleCheck("CheckBox9", MEMBER(process_not_older)),
      RuleIndex("ComboBox2", MEMBER(process_not_older_index)),
      RuleCheck("CheckBox2", MEMBER(chmod)),
      RuleCheck("CheckBox17", MEMBER(is_wait_before_run)),
      RuleSpin("Edit12", MEMBER(wait_before_run)),
      // Filters.
      RuleCheck("CheckBox5", MEMBER(extrude_by_extension)),
      RuleInclude("ComboBox5", MEMBER(extrude_by_extension_inc_enc)),
      RuleBox("Edit5", MEMBER(extrude_ext_list)),
      RuleCheck("CheckBox19", MEMBER(extrude_by_filename)),
      RuleInclude("ComboBox8", MEMBER(extrude_by_filename_inc_enc)),
      RuleBox("Edit13", MEMBER(extrude_filename_list)),
      RuleCheck("CheckBox20", MEMBER(FilterBySize)),
      RuleIndex("ComboBox9", MEMBER(FilterBySizeType)),
      RuleSpin("Edit14", MEMBER(FilterBySizeA_size)),
      RuleIndex("ComboBox10", MEMBER(FilterBySizeA_range)),
      RuleSpin("Edit15", MEMBER(FilterBySizeB_size)),
      RuleIndex("ComboBox11", MEMBER(FilterBySizeB_range)),
      RuleCheck("CheckBox11", MEMBER(extrude_folder_by_name)),
      RuleBox("Edit8", MEMBER(extrude_folder_list)),
      // Pre-transfer.
      RuleCheck("CheckBox4", MEMBER(run_before_queue_build)),
      RuleBox("Edit10", MEMBER(run_before_queue_build_param)),
      RuleBox("Edit11", MEMBER(run_before_queue_build_param2)),
      RuleCheck("CheckBox16", MEMBER(run_ftp_script_before_build_queue)),
      RuleLines("SynEdit3", MEMBER(ftp_script_text_before_build_queue)),
      // Post-transfer.
      RuleCheck("CheckBox7", MEMBER(run_after_complete)),
      RuleBox("Edit6", MEMBER(run_after_complete_param)),
      RuleBox("Edit7", MEMBER(run_after_complete_param2)),
      RuleCheck("CheckBox12", MEMBER(run_after_complete_param3)),
      RuleCheck("CheckBox10", MEMBER(run_ftp_script_after_complete)),
      RuleLines("SynEdit1", MEMBER(ftp_script_text)),
      RuleCheck("CheckBox13", MEMBER(run_ftp_script_after_complete_param1)),
      // E-mail.
      RuleIndex("ComboBox7", MEMBER(is_send_email_new)),
      RuleBox("Edit1", MEMBER(send_to_address)),
      RuleBox("Edit2", MEMBER(send_to_subject)),
      RuleLines("SynEdit2", MEMBER(send_to_message_body)),
      RuleBox("Edit9", MEMBER(send_to_attached_file)),
  };
  return rows;
}

// Controls that FillWizard and StoreWizard handle by hand. The list feeds WizardControls alone;
// their values enter the comparison through the members RuleText writes out itself.
const char* const kWizardSpecialControls[] = {"RadioButton1", "RadioButton3", "RadioButton4",    "ComboBox4",
                                              "CheckBox18",   "EditSource",   "EditDestination", "Edit3",
                                              "CheckBox3",    "CaseComboBox"};

QWidget* Find(const TWizardForm& wizard, const char* name) {
  // Takes the first match at any depth and, unlike the editor's Find, does not check which window
  // the control belongs to.
  QWidget* w = wizard.findChild<QWidget*>(QString::fromLatin1(name));
  Q_ASSERT_X(w, "EditorBindings", name);
  return w;
}

// The four example commands (lines 3 to 6) of a command box give way to two shell lines.
void ReplaceExampleCommands(QsciScintilla* box, const QString& comment, const QString& command) {
  QStringList lines = box->text().split('\n');
  // The erase below ends at index 7, which is a valid position only when the text has at least
  // seven lines. A shorter text is left as it is.
  if (lines.size() < 7) return;
  lines.erase(lines.begin() + 3, lines.begin() + 7);
  lines.insert(3, comment);
  lines.insert(4, command);
  box->setText(lines.join('\n'));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::vector<BoundControl> EditorBindings::EditorControls() {
  // Table rows come first and the special cases after them, in a fixed order that Fingerprint
  // relies on to give the same text for the same values.
  std::vector<BoundControl> controls;
  for (const ProfileRow& row : ProfileRows()) controls.push_back({row.page, row.control, row.number});
  for (const SpecialControls& special : kSpecialControls)
    for (const char* name : special.names) controls.push_back({special.page, name, false});
  return controls;
}

// Edit26 is private to TAddEdit, which names this class as a friend, so callers set the
// description through here.
void EditorBindings::SetDescription(TAddEdit& e, const QString& text) { e.Edit26->setPlainText(text); }

// Loads a whole profile into an editor whose rule list is still empty, because the rule rows are
// appended and none are removed first. The profile itself is not changed.
void EditorBindings::Fill(TAddEdit& e, const CustomFtpServer& p) {
  // Server scripts first, on the page of the stored protocol (the other keeps its example), so
  // that choosing the protocol below carries nothing across.
  if (p.protocol_type >= profiles::ptFtp && p.protocol_type <= profiles::ptSftp) {
    // The range test above comes first, so IsSftp is asked only about a protocol number between
    // ptFtp and ptSftp.
    const bool sftp = profiles::IsSftp(p.protocol_type);
    const ScriptControls s = sftp ? ScriptControls{e.CheckBox27, e.SynEdit4, e.CheckBox28, e.SynEdit5, e.CheckBox29}
                                  : ScriptControls{e.CheckBox10, e.SynEdit1, e.CheckBox11, e.SynEdit2, e.CheckBox12};
    s.before->setChecked(p.script_before_process);
    // An empty script keeps the example text already in its box; the tick is set in either case.
    if (!p.script_before_process_param1.empty()) s.beforeText->setText(Q(p.script_before_process_param1));
    s.after->setChecked(p.script_after_process);
    if (!p.script_after_process_param1.empty()) s.afterText->setText(Q(p.script_after_process_param1));
    s.afterOnlyIfAll->setChecked(p.script_after_process_param2);
    // Set before the table rows run, because filling the protocol box further down can signal a
    // change, and the editor must know by then which page holds the scripts.
    e.SetScriptFamily(sftp);
  } else {
    // A protocol number outside the range loads no scripts. The FTP page is then noted as the one
    // that holds them.
    e.SetScriptFamily(false);
  }

  // Controls may send change signals while they are filled, so the row order decides what each one
  // finds already in place.
  for (const ProfileRow& row : ProfileRows()) row.fill(Find(e, row.control), p);

  // Written after the table, so the stored name is put in after the host box has been filled.
  e.Edit11->setText(Q(p.server_log_file_name));
  e.SetTerminalSize(p.terminal.Rows, p.terminal.Cols);
  e.DateTimePicker3->setTime(TimeOf(p.scheduler_interval));
  e.DateTimePicker1->setTime(TimeOf(p.server_start_time));
  e.DateTimePicker2->setTime(TimeOf(p.server_stop_time));
  // Entry i of server_work_days belongs to entry i of this array. Store builds the same array, and
  // the two must keep the same order or the days would shift on each save.
  QCheckBox* days[7] = {e.Vosk1, e.Poned1, e.Vtor, e.Sred1, e.Chet1, e.Pytn1, e.Subo1};
  for (int i = 0; i < 7; ++i) days[i]->setChecked(p.server_work_days[i] != 0);

  // Rules: private copies; the count never reads beyond the list.
  const size_t count = std::min<size_t>(std::max(p.server_rule_cout, 0), p.rules.size());
  // The count is cut at both ends: 5 with three rules in the list gives 3, and -1 gives 0. Each
  // row owns a copy, so edits reach the profile only through Store. The rule keeps its stored
  // number in the caption until the rows are renumbered.
  for (size_t i = 0; i < count; ++i)
    e.AppendRuleRow(std::make_unique<profiles::CustomFtpRule>(p.rules[i]), p.rules[i].rule_number);
  // No control shows the status; it waits in the editor until Store writes it back.
  e.keptServerStatus = p.server_status;
}

// Writes the editor into `p`. With `full` false it reads the connection only: OnSave rows and
// schedule times are skipped, the rule list is left empty and no control is changed. The table
// rows go first, because the code below decides by the protocol and the schedule kind they have
// just stored.
void EditorBindings::Store(TAddEdit& e, CustomFtpServer& p, bool full) {
  for (const ProfileRow& row : ProfileRows())
    if (full || row.scope == Scope::Always) row.store(Find(e, row.control), p, full);

  // The log file name as derived from the host; after OK the box shows it.
  const QString logName = DerivedLogFileName(e.Edit11->text(), e.Edit1->text());
  // The box is changed on a full store only, like the credential boxes, so a partial reading
  // leaves the fingerprint as it was.
  if (full) e.Edit11->setText(logName);
  p.server_log_file_name = S(logName.trimmed());
  // Values the editor does not offer.
  p.proxy_http_auth = 0;
  p.proxy_socks_auth = 0;
  p.terminal.FontHeight = -12;
  // Terminal: Rows are lines, Cols columns.
  p.terminal.Rows = e.Edit53->value();
  p.terminal.Cols = e.Edit54->value();
  // Server scripts: the page of the protocol chosen in the editor.
  if (p.protocol_type >= profiles::ptFtp && p.protocol_type <= profiles::ptSftp) {
    const bool sftp = profiles::IsSftp(p.protocol_type);
    // The same pairing of pages and controls as in Fill; a script control added to one must be
    // added to the other.
    const ScriptControls s = sftp ? ScriptControls{e.CheckBox27, e.SynEdit4, e.CheckBox28, e.SynEdit5, e.CheckBox29}
                                  : ScriptControls{e.CheckBox10, e.SynEdit1, e.CheckBox11, e.SynEdit2, e.CheckBox12};
    p.script_before_process = s.before->isChecked();
    // The text is stored whether or not its box is ticked, so a script that is switched off is
    // kept for later. The page of the other protocol family is not read.
    p.script_before_process_param1 = S(s.beforeText->text());
    p.script_after_process = s.after->isChecked();
    p.script_after_process_param1 = S(s.afterText->text());
    p.script_after_process_param2 = s.afterOnlyIfAll->isChecked();
  }
  // Must come before the end of this function, where a manual schedule replaces the kept status.
  p.server_status = e.keptServerStatus;

  // The rules are rebuilt from the rows, so the old ones have to go first or push_back would add
  // the new ones behind them.
  p.ClearRules();
  // The count is set to 0 along with the emptied list so that the two agree. Returning here also
  // leaves the days and times of `p` as they came in.
  if (!full) {
    p.server_rule_cout = 0;
    return;
  }

  // Rules, renumbered in row order; a row without a rule has nothing to store.
  for (RuleRow* row : e.RuleRows()) {
    if (!row->rule) continue;
    // A copy, so the row keeps its rule and the editor can stay open and be stored again.
    profiles::CustomFtpRule rule = *row->rule;
    // Taken before the push, so the first rule gets 1. Counting stored rules and not rows leaves
    // no gap: of three rows where the middle one has no rule, the others become 1 and 2.
    rule.rule_number = static_cast<int32_t>(p.rules.size()) + 1;
    // The tick in the list is what counts here; the state inside the row's rule may be older than
    // the last click.
    rule.rule_state = row->checkState(0) == Qt::Checked;
    p.rules.push_back(std::move(rule));
  }
  // Set after the loop, so rows that were skipped are not counted.
  p.server_rule_cout = static_cast<int32_t>(p.rules.size());

  // Schedule times: what the kind uses, the rest fixed.
  const QTime interval = e.DateTimePicker3->time();
  // An interval box at 00:00 would mean no pause at all, so it is stored as 15 minutes. 00:30 is
  // stored as it is: 1800 / 86400, about 0.0208 of a day.
  const platform::DateTime intervalValue =
      interval == QTime(0, 0) ? profiles::TimeOfDay(0, 15, 0) : TimeValue(interval);
  const platform::DateTime start = TimeValue(e.DateTimePicker1->time());
  // addSecs wraps at midnight: 08:00 gives 08:05, and 23:57 gives 00:02.
  const platform::DateTime startPlusFive = TimeValue(e.DateTimePicker1->time().addSecs(5 * 60));
  QCheckBox* days[7] = {e.Vosk1, e.Poned1, e.Vtor, e.Sred1, e.Chet1, e.Pytn1, e.Subo1};
  // The kind is the one chosen in the editor, since the ComboBox7 row has stored it earlier in
  // this call. Each case overwrites the fields its kind fixes, so settings left over from another
  // kind do not stay active.
  switch (p.scheduler_type_new) {
    case profiles::skRepetitive:
      // Runs on every day from 00:00 to 23:59, and only the interval comes from the user.
      p.server_work_days.fill(1);
      p.server_start_time = profiles::TimeOfDay(0, 0, 0);
      p.server_stop_time = profiles::TimeOfDay(23, 59, 0);
      p.scheduler_interval = intervalValue;
      // The rows for CheckBox20 and CheckBox21 have just stored these two from their boxes. They
      // belong to the daily kind, so they are cleared again here.
      p.scheduler_repetitive = false;
      p.scheduler_is_need_stop = false;
      break;
    case profiles::skOnceADay:
      p.server_work_days.fill(1);
      p.server_start_time = start;
      // One run a day is expressed as a window of five minutes with an interval of 23:59, which is
      // longer than the window.
      p.server_stop_time = startPlusFive;
      p.scheduler_interval = profiles::TimeOfDay(23, 59, 0);
      p.scheduler_repetitive = false;
      p.scheduler_is_need_stop = false;
      break;
    case profiles::skDaily:
      // The one kind that reads the weekday boxes; the two above set every day.
      for (int i = 0; i < 7; ++i) p.server_work_days[i] = days[i]->isChecked() ? 1 : 0;
      p.server_start_time = start;
      // The flag comes from CheckBox20 in this same pass. Without repetition a start of 08:00
      // gives a stop of 08:05 and an interval of 23:59, as for once a day.
      if (!p.scheduler_repetitive) {
        p.server_stop_time = startPlusFive;
        p.scheduler_interval = profiles::TimeOfDay(23, 59, 0);
      } else {
        // The stop time box counts only when CheckBox21 is ticked. Otherwise the repetition runs
        // until 23:59:59, the last second of the day.
        p.server_stop_time =
            p.scheduler_is_need_stop ? TimeValue(e.DateTimePicker2->time()) : profiles::TimeOfDay(23, 59, 59);
        // Here the user's interval is used, with the same 15 minutes in place of zero.
        p.scheduler_interval = intervalValue;
      }
      break;
    // The remaining kinds leave the days, the times and the interval as `p` held them before the
    // call.
    default: break;
  }

  // A manual schedule waits for the Run button.
  if (p.scheduler_type_new == profiles::skManual) p.server_status = profiles::tsWaiting;
}

// Two calls give equal text when no control, bookmark or rule has changed between them, so
// comparing the results tells whether there is something to save. Nothing is written to the
// editor.
QString EditorBindings::Fingerprint(const TAddEdit& e) {
  // In table order, which showing a page or switching a kind never changes.
  QStringList values;
  // Each value goes in with its control's name and a separator character, so moving a text from
  // one box to the next changes the result even though the joined texts would read alike.
  for (const BoundControl& control : EditorControls())
    values << control.name + QChar(0x1e) + ControlValue(Find(e, control.name.toLatin1().constData()));
  values << e.FBookmarks.join('\n');
  // Controls and bookmarks are reduced to one digest of 32 digits. Each rule row then adds another
  // 32, so an editor with two rules gives 96 digits.
  QString fingerprint = Md5Hex(values.join(QChar(0x1f)));
  // Digests are appended in row order, so moving a rule counts as a change just as adding or
  // deleting one does.
  for (RuleRow* row : e.RuleRows()) {
    const bool checked = row->checkState(0) == Qt::Checked;
    // A row that has no rule yet still adds the digest of its tick, so its presence and its state
    // are seen.
    fingerprint += Md5Hex(row->rule ? RuleText(checked, *row->rule) : QString(checked ? "1" : "0"));
  }
  return fingerprint;
}

// ---------------------------------------------------------------------------------------------

QStringList EditorBindings::WizardControls() {
  // The names of all bound wizard controls, table rows first and special cases after them. An
  // editor control may carry the same name, so a name alone does not tell which window is meant.
  QStringList names;
  for (const RuleRowBinding& row : WizardRows()) names << row.control;
  for (const char* name : kWizardSpecialControls) names << name;
  return names;
}

// Sets up the wizard for a new rule: title, direction and default choices. An existing rule goes
// through FillWizard, which sets its own title and choices.
void EditorBindings::PrepareWizard(TWizardForm& w, bool sftp) {
  w.setWindowTitle(w.CaptionTexts[0]);
  // This entry holds the object name of a radio button and not a caption to show. It is set before
  // the mode is selected on the next line.
  w.CaptionTexts[27] = QStringLiteral("RadioButton1");
  w.SelectMode(profiles::rmDownload);
  w.ComboBox1->setCurrentIndex(profiles::deOverwrite);
  w.ComboBox6->setCurrentIndex(profiles::cmTimestamp);
  if (sftp) {
    // The count test makes sure the entry exists, so nothing is removed from a shorter list. Entry
    // numbers are what the rule stores, so the MD5 entry has to be the last one for the others to
    // keep their meaning.
    if (w.ComboBox6->count() > profiles::cmMd5) w.ComboBox6->removeItem(profiles::cmMd5);
    // SFTP servers are given shell commands, so the example FTP commands in both script boxes are
    // exchanged for shell ones.
    ReplaceExampleCommands(w.SynEdit3, "# show the current folder", "pwd");
    ReplaceExampleCommands(w.SynEdit1, "# show currenty logged in users", "who");
  }
}

// Shows an existing rule. The order matters: the table rows first, then the mode, then the paths
// and the synchronize settings, because selecting a mode may change boxes that were already
// filled.
void EditorBindings::FillWizard(TWizardForm& w, const CustomFtpRule& r, bool sftp) {
  for (const RuleRowBinding& row : WizardRows()) row.fill(Find(w, row.control), r);
  // The digits as stored (754 for "754"); a value that is no permission shows nothing.
  const QString digits = QString::number(r.chmod_value);
  // The value is a decimal number whose digits are octal permissions. 754 passes; 800 is above
  // 777, and 689 is in range but holds an 8 and a 9, so both leave the box empty.
  w.Edit3->setText(r.chmod_value >= 0 && r.chmod_value <= 777 && !digits.contains('8') && !digits.contains('9')
                       ? digits
                       : QString());
  // One letter case at most.
  w.CheckBox3->setChecked(r.to_lower || r.to_upper);
  // If a rule has both flags set, entry 0, lower case, wins, and storing the wizard then keeps
  // only that flag.
  w.CaseComboBox->setCurrentIndex(!r.to_lower && r.to_upper ? 1 : 0);

  // The direction of the mode, selected as the last one so no paths are exchanged.
  w.SelectMode(r.rule_mode);
  // The source box is the server side for a download and the local side for the other two modes.
  // StoreWizard makes the same choice in reverse, so the two must stay in step.
  switch (r.rule_mode) {
    case profiles::rmDownload:
      w.EditSource->setText(Q(r.ftp_server_files));
      w.EditDestination->setText(Q(r.local_host_files));
      break;
    case profiles::rmUpload:
    case profiles::rmSynchronize:
      w.EditSource->setText(Q(r.local_host_files));
      w.EditDestination->setText(Q(r.ftp_server_files));
      break;
    // With any other mode the path boxes keep what they held.
    default: break;
  }
  if (r.rule_mode == profiles::rmSynchronize) {
    // Read back by StoreWizard in every mode, but shown only for a synchronizing rule; for other
    // rules these two controls keep their present state.
    SetIndex(w.ComboBox4, r.SynchronizationType);
    w.CheckBox18->setChecked(r.SynchronizationDelete);
    // Choosing Synchronize proposes every depth; an edited rule keeps its own.
    SetIndex(w.ComboBox3, r.sync_subfolder_level);
  }
  // Entry 1 is the title for editing a rule; PrepareWizard uses entry 0 for a new one.
  w.setWindowTitle(w.CaptionTexts[1]);
  // The engine compares by MD5 on SFTP too; a rule that does keeps its entry.
  if (sftp && r.smart_transfer_type != profiles::cmMd5 && w.ComboBox6->count() > profiles::cmMd5)
    w.ComboBox6->removeItem(profiles::cmMd5);
}

// Builds a new rule from the controls without touching the one being edited. rule_state is not
// read here, because the tick of the row in the editor decides it when the profile is stored.
CustomFtpRule EditorBindings::StoreWizard(const TWizardForm& w, int number) {
  CustomFtpRule r;
  r.rule_number = number;
  const int mode = w.SelectedMode();
  // A negative mode means no direction is chosen; the mode and both paths then keep the defaults
  // of a new rule.
  if (mode >= 0) {
    r.rule_mode = mode;
    const std::string first = S(w.EditSource->text());
    const std::string second = S(w.EditDestination->text());
    // For a download the source box names the server files. For upload and synchronize it names
    // the local ones, so the two texts change places.
    r.ftp_server_files = mode == profiles::rmDownload ? first : second;
    r.local_host_files = mode == profiles::rmDownload ? second : first;
  }
  // Stored for every mode, so the choices are not lost when the rule is not a synchronizing one at
  // the moment.
  r.SynchronizationType = IndexOrZero(w.ComboBox4);
  r.SynchronizationDelete = w.CheckBox18->isChecked();
  for (const RuleRowBinding& row : WizardRows()) row.store(Find(w, row.control), r);
  // The two flags depend on different entries of one list, so at most one can be true. With the
  // box unticked, or nothing selected, both are false.
  r.to_lower = w.CheckBox3->isChecked() && w.CaseComboBox->currentIndex() == 0;
  r.to_upper = w.CheckBox3->isChecked() && w.CaseComboBox->currentIndex() == 1;
  // The digits read as written (754 for "754"); an empty box stores 0 (Finish refuses it while on).
  r.chmod_value = w.Edit3->text().toInt();
  return r;
}

// The text form of a rule for the fingerprint. `checked` comes from the row, because the rule's
// own rule_state may not match the tick yet.
QString EditorBindings::RuleText(bool checked, const CustomFtpRule& r) {
  QStringList v;
  // Members that have no table row are written out here. A new special member must be added to
  // this list, or a change to it would close the editor without the question about saving.
  v << (checked ? "1" : "0") << QString::number(r.rule_number) << QString::number(r.rule_mode)
    << Trimmed(r.ftp_server_files) << Trimmed(r.local_host_files) << QString::number(r.SynchronizationType)
    << (r.SynchronizationDelete ? "1" : "0") << QString::number(r.chmod_value) << (r.to_lower ? "1" : "0")
    << (r.to_upper ? "1" : "0");
  // The table members follow in table order, so a member added to WizardRows takes part in the
  // comparison without further work.
  for (const RuleRowBinding& row : WizardRows()) v << row.text(r);
  // The separator keeps neighbouring values apart: "1" and "23" do not read like "12" and "3".
  return v.join(QChar(0x1f));
}

}  // namespace desktop::editor
