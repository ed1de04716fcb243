#!/usr/bin/python3
"""SMTP sink for the tests (run with Debian's /usr/bin/python3, which has python3-aiosmtpd).

STARTTLS and AUTH PLAIN/LOGIN (offered only under TLS) on --port, optionally implicit TLS on
--smtps-port. Each message is saved as NNNN.eml (the bytes received) and then NNNN.env, whose lines
are "mail_from X", "rcpt_to X" (one per recipient), "auth_user X" and "tls yes|no"; the .env file
appears last, atomically, so a reader that sees it sees the whole message.
"""
import argparse, itertools, os, signal, ssl, threading, warnings
warnings.filterwarnings('ignore', category=DeprecationWarning)
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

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


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == a.user.encode()
          and auth_data.password == password.encode())
    # handled=False on failure, else aiosmtpd 1.4 sends no reply at all and the client hangs
    return AuthResult(success=True, auth_data=auth_data) if ok else AuthResult(success=False, handled=False)


ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(a.cert, a.key)
common = dict(authenticator=authenticator, auth_required=a.auth_required)
if a.no_tls:
    controllers = [Controller(Saver(), hostname='127.0.0.1', port=a.port, auth_require_tls=False, **common)]
else:
    controllers = [Controller(Saver(), hostname='127.0.0.1', port=a.port, tls_context=ctx,
                              require_starttls=a.require_starttls, auth_require_tls=True, **common)]
if a.smtps_port:  # implicit TLS; aiosmtpd 1.4 does not count it as TLS for auth_require_tls
    controllers.append(Controller(Saver(), hostname='127.0.0.1', port=a.smtps_port, ssl_context=ctx,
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
