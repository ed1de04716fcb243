#!/usr/bin/python3
"""SMTP sink for the tests (run with Debian's /usr/bin/python3, which has python3-aiosmtpd).

STARTTLS and AUTH PLAIN/LOGIN (offered only under TLS) on --port, optionally implicit TLS on
--smtps-port; with --ntlm also AUTH NTLM, whose answer is checked with libntlm's NT response. Each message is saved as NNNN.eml (the bytes received) and then NNNN.env, whose lines
are "mail_from X", "rcpt_to X" (one per recipient), "auth_user X" and "tls yes|no"; the .env file
appears last, atomically, so a reader that sees it sees the whole message.
"""
import argparse, ctypes, itertools, os, signal, ssl, struct, threading, warnings
from base64 import b64decode
warnings.filterwarnings('ignore', category=DeprecationWarning)
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword

ap = argparse.ArgumentParser()
ap.add_argument('--port', type=int, required=True)
ap.add_argument('--smtps-port', type=int)
ap.add_argument('--cert', required=True)
ap.add_argument('--key', required=True)
ap.add_argument('--maildir', required=True)
ap.add_argument('--user', required=True)
ap.add_argument('--password-file', required=True)
ap.add_argument('--require-starttls', action='store_true')
ap.add_argument('--auth-required', action='store_true')
ap.add_argument('--ntlm', action='store_true')  # also offer AUTH NTLM
ap.add_argument('--no-tls', action='store_true')  # no STARTTLS; AUTH offered on the plain connection
a = ap.parse_args()
with open(a.password_file) as f:
    password = f.read().rstrip('\n')
os.makedirs(a.maildir, exist_ok=True)
counter = itertools.count(1)
lock = threading.Lock()


def one_line(value):
    return str(value).replace('\r', ' ').replace('\n', ' ')


class Saver:
    async def handle_DATA(self, server, session, envelope):
        with lock:
            n = next(counter)
        base = os.path.join(a.maildir, f'{n:04d}')
        with open(base + '.eml', 'wb') as f:
            f.write(envelope.original_content or envelope.content)
        tls = session.ssl is not None or server.transport.get_extra_info('ssl_object') is not None
        lines = [f'mail_from {one_line(envelope.mail_from)}']
        lines += [f'rcpt_to {one_line(r)}' for r in envelope.rcpt_tos]
        if isinstance(session.auth_data, LoginPassword):
            lines.append(f'auth_user {one_line(session.auth_data.login.decode(errors="replace"))}')
        lines.append(f'tls {"yes" if tls else "no"}')
        with open(base + '.env.tmp', 'w') as f:
            f.write('\n'.join(lines) + '\n')
        os.rename(base + '.env.tmp', base + '.env')
        return '250 OK'


def ntlm_nt_response(secret, challenge):
    """The NT response (24 bytes) to an 8-byte challenge, computed by libntlm."""
    lib = ctypes.CDLL('libntlm.so.0')
    answer = ctypes.create_string_buffer(24)
    lib.ntlm_smb_nt_encrypt(ctypes.c_char_p(secret.encode()), ctypes.c_char_p(challenge), answer)
    return answer.raw


def ntlm_field(message, at):
    """The bytes of the security buffer whose header (length, room, offset) is at `at`."""
    length, _, offset = struct.unpack_from('<HHI', message, at)
    return message[offset:offset + length]


class NtlmSaver(Saver):
    async def auth_NTLM(self, server, args):
        try:
            negotiate = b64decode(args[1], validate=True) if len(args) > 1 else await server.challenge_auth('')
        except Exception:
            negotiate = MISSING
        if negotiate is MISSING or negotiate[:8] != b'NTLMSSP\0' or struct.unpack_from('<I', negotiate, 8)[0] != 1:
            return AuthResult(success=False, handled=False)
        challenge = os.urandom(8)
        message = (b'NTLMSSP\0' + struct.pack('<I', 2) + struct.pack('<HHI', 0, 0, 48) + struct.pack('<I', 0x201)
                   + challenge + bytes(8) + struct.pack('<HHI', 0, 0, 48))
        answer = await server.challenge_auth(message)
        if answer is MISSING or answer[:8] != b'NTLMSSP\0' or struct.unpack_from('<I', answer, 8)[0] != 3:
            return AuthResult(success=False, handled=False)
        user = ntlm_field(answer, 36).decode('utf-16-le', errors='replace')
        ok = user == a.user and ntlm_field(answer, 20) == ntlm_nt_response(password, challenge)
        if not ok:
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b''))


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == a.user.encode()
          and auth_data.password == password.encode())
    # handled=False on failure, else aiosmtpd 1.4 sends no reply at all and the client hangs
    return AuthResult(success=True, auth_data=auth_data) if ok else AuthResult(success=False, handled=False)


handler = NtlmSaver if a.ntlm else Saver
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(a.cert, a.key)
common = dict(authenticator=authenticator, auth_required=a.auth_required)
if a.no_tls:
    controllers = [Controller(handler(), hostname='127.0.0.1', port=a.port, auth_require_tls=False, **common)]
else:
    controllers = [Controller(handler(), hostname='127.0.0.1', port=a.port, tls_context=ctx,
                              require_starttls=a.require_starttls, auth_require_tls=True, **common)]
if a.smtps_port:  # implicit TLS; aiosmtpd 1.4 does not count it as TLS for auth_require_tls
    controllers.append(Controller(handler(), hostname='127.0.0.1', port=a.smtps_port, ssl_context=ctx,
                                  auth_require_tls=False, **common))
for c in controllers:
    c.start()
print('ready', flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
signal.signal(signal.SIGINT, lambda *_: stop.set())
stop.wait()
for c in controllers:
    c.stop()
