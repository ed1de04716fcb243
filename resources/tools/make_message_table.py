#!/usr/bin/env python3
"""Writes resources/strings.xml, the main window's built-in message table, one set per language.

Not run by the build: the generated file is committed. Non-ASCII characters are written as
character references, so the file is plain ASCII. The vendor's addresses are placeholders under
example.com.
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "strings.xml")

# Texts every language keeps in English.
COMMON = {
    0: "Quillbeck Professional",
    27: "ftp.example.com",
    28: "/*.txt",
    39: "https://www.example.com/download.php?pID=pro&sv=",
    47: "Product Information:",
    48: "Product name:",
    49: "Version:",
    60: "Release date:",
    50: "Copyright:",
    51: "\u00a9 2026 Quillbeck Software",
    52: "Web:",
    53: "https://www.example.com/",
}

ENGLISH = {
    22: "Is this your first time using Quillbeck Professional?",
    23: "To quickly learn Quillbeck Professional, we recommend that you create",
    24: "a test task that connects to our public test FTP server.",
    25: "Do you want to create a test FTP connection to ftp.example.com?",
    26: "Welcome to Quillbeck Professional",
    29: "If you use a proxy-server, please do not forget",
    30: 'to specify its settings in the "Proxy Settings" tab.',
    31: "NOTE:",
}

TRANSLATED = {
    "French": {
        22: "Utilisez-vous Quillbeck Professional pour la premi\u00e8re fois ?",
        23: "Pour prendre rapidement en main Quillbeck Professional, nous vous conseillons de cr\u00e9er",
        24: "une t\u00e2che de test qui se connecte \u00e0 notre serveur FTP de test public.",
        25: "Voulez-vous cr\u00e9er une connexion FTP de test vers ftp.example.com ?",
        26: "Bienvenue dans Quillbeck Professional",
        29: "Si vous utilisez un serveur proxy, n'oubliez pas",
        30: "d'indiquer ses param\u00e8tres dans l'onglet \u00ab\u00a0Param\u00e8tres du proxy\u00a0\u00bb.",
        31: "REMARQUE :",
    },
    "Spanish": {
        22: "\u00bfEs la primera vez que usa Quillbeck Professional?",
        23: "Para aprender r\u00e1pidamente a usar Quillbeck Professional, le recomendamos crear",
        24: "una tarea de prueba que se conecte a nuestro servidor FTP p\u00fablico de pruebas.",
        25: "\u00bfDesea crear una conexi\u00f3n FTP de prueba con ftp.example.com?",
        26: "Bienvenido a Quillbeck Professional",
        29: "Si utiliza un servidor proxy, no olvide",
        30: 'indicar su configuraci\u00f3n en la pesta\u00f1a "Configuraci\u00f3n del proxy".',
        31: "NOTA:",
    },
    "Korean": {
        22: "Quillbeck Professional\uc744 \ucc98\uc74c \uc0ac\uc6a9\ud558\uc2ed\ub2c8\uae4c?",
        23: "Quillbeck Professional\uc744 \ube60\ub974\uac8c \uc775\ud788\ub824\uba74",
        24: "\uacf5\uac1c \ud14c\uc2a4\ud2b8 FTP \uc11c\ubc84\uc5d0 \uc5f0\uacb0\ud558\ub294 \ud14c\uc2a4\ud2b8 \uc791\uc5c5\uc744 \ub9cc\ub4dc\ub294 \uac83\uc774 \uc88b\uc2b5\ub2c8\ub2e4.",
        25: "ftp.example.com\uc5d0 \ub300\ud55c \ud14c\uc2a4\ud2b8 FTP \uc5f0\uacb0\uc744 \ub9cc\ub4dc\uc2dc\uaca0\uc2b5\ub2c8\uae4c?",
        26: "Quillbeck Professional\uc5d0 \uc624\uc2e0 \uac83\uc744 \ud658\uc601\ud569\ub2c8\ub2e4",
        29: "\ud504\ub85d\uc2dc \uc11c\ubc84\ub97c \uc0ac\uc6a9\ud558\ub294 \uacbd\uc6b0",
        30: '"\ud504\ub85d\uc2dc \uc124\uc815" \ud0ed\uc5d0\uc11c \ud574\ub2f9 \uc124\uc815\uc744 \uc9c0\uc815\ud558\uc2ed\uc2dc\uc624.',
        31: "\ucc38\uace0:",
    },
    "Deutsch": {
        22: "Benutzen Sie Quillbeck Professional das erste Mal?",
        23: "Um Quillbeck Professional schnell kennenzulernen, empfehlen wir Ihnen,",
        24: "eine Testaufgabe f\u00fcr unseren \u00f6ffentlichen Test-FTP-Server anzulegen.",
        25: "M\u00f6chten Sie eine Test-FTP-Verbindung zu ftp.example.com anlegen?",
        26: "Willkommen bei Quillbeck Professional",
        29: "Wenn Sie einen Proxyserver verwenden, vergessen Sie nicht,",
        30: 'seine Einstellungen auf der Registerkarte "Proxy-Einstellungen" anzugeben.',
        31: "HINWEIS:",
    },
    "Italian": ENGLISH,
}

LANGUAGES = ["English", "French", "Spanish", "Korean", "Deutsch", "Italian"]
ORDER = [0, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 39, 47, 48, 49, 60, 50, 51, 52, 53]


def escape(text):
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return "".join(ch if ord(ch) < 128 else "&#%d;" % ord(ch) for ch in text)


def main():
    lines = ['<?xml version="1.0"?>', "<strings>", "  <languages>"]
    for language in LANGUAGES:
        texts = dict(COMMON)
        texts.update(ENGLISH if language == "English" else TRANSLATED[language])
        lines.append("    <%s>" % language)
        for n in ORDER:
            lines.append("      <string_%d>%s</string_%d>" % (n, escape(texts[n]), n))
        lines.append("    </%s>" % language)
    lines += ["  </languages>", "</strings>", ""]
    with open(OUT, "wb") as f:
        f.write("\r\n".join(lines).encode("ascii"))


if __name__ == "__main__":
    main()
