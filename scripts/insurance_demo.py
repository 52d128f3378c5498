#!/usr/bin/env python3
"""Points an installation's [YB] settings at one of our fake front ends, with its answer book.

  insurance_demo.py target VENDOR           the fakes' build targets (exit 2 for an unknown vendor)
  insurance_demo.py setup --home H --build B --vendor VENDOR [--hang]
      seeds H/Default.ini from resources/Default.ini when missing, writes its [YB] section in place
      (InterfaceType, the vendor's library keys = the built fakes, CallTimeout=3 with --hang) and the
      answer book H/insurance_demo.tsv; prints the book's path.
  insurance_demo.py serve [--port P]        万达's transaction service, answering every person query
      with the demonstration person (until stopped).
"""
import argparse
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

WONDERS_PORT = 18080

# One line a vendor: name, other spelling, its fakes as (build target, [YB] library key), its
# answer files' stems, the [YB] settings its module needs, written only where the installation has
# none (the fakes check no password; the options window seals a real one).
VENDORS = [
    ("银海", "yinhai", [("fake_yinhai_front_end", "YinhaiLibrary")], ["yinhai"], {}),
    ("中软", "chinasoft", [("fake_chinasoft_front_end", "ChinaSoftLibrary")], ["chinasoft"],
     {"UserId": "DEMO01", "Password": "demo"}),
    ("浙大网新", "insoft", [("fake_insoft_front_end", "InSoftLibrary")], ["insoft"],
     {"UserId": "DEMO01", "TradeType": "11"}),
    ("东软", "neusoft", [("fake_neusoft_front_end", "NeuSoftLibrary")], ["neusoft"], {}),
    # The card reader and, for the payment, the 东软 contract's front end under 万达's own key.
    ("万达", "wonders", [("fake_wonders_card", "WondersCardLibrary"), ("fake_neusoft_front_end", "WondersLibrary")],
     ["wonders", "neusoft"],
     {"UserId": "DEMO01", "Password": "demo", "WondersUrl": "http://127.0.0.1:%d" % WONDERS_PORT}),
]

# 万达's answer to a person query.
WONDERS_PERSON = {"aaz500": "K0001", "aac002": "P0001", "aac003": "张三", "aae240": 200.00}

# The centre line 银海's module reads from the front end's own settings file.
YINHAI_INI = "[readcard]\nls_yab003_cb=420100 武汉市本级\n"

HUNG_TIMEOUT = "3"  # seconds; the hung variants answer their first settlement after 8


def vendor(name):
    for row in VENDORS:
        if name in (row[0], row[1]):
            return row
    return None


def read_keys(path, section):
    """The settings of [section] in the UTF-8 INI file `path`, keys in lower case."""
    found, inside = {}, False
    if os.path.exists(path):
        with open(path, encoding="utf-8-sig") as f:
            for line in f.read().splitlines():
                s = line.strip()
                if s.startswith("[") and s.endswith("]"):
                    inside = s[1:-1].strip().lower() == section.lower()
                elif inside and "=" in s and not s.startswith(";"):
                    key, value = s.split("=", 1)
                    found.setdefault(key.strip().lower(), value.strip())
    return found


def set_keys(path, section, values):
    """Sets `values` in [section] of the UTF-8 INI file `path`, keeping every other line."""
    lines = []
    if os.path.exists(path):
        with open(path, encoding="utf-8-sig") as f:
            lines = f.read().splitlines()
    wanted = {k.lower(): (k, v) for k, v in values}
    start = end = None
    for i, line in enumerate(lines):
        s = line.strip()
        if s.startswith("[") and s.endswith("]"):
            if start is not None and end is None:
                end = i
            if s[1:-1].strip().lower() == section.lower() and start is None:
                start = i
    if start is None:
        if lines and lines[-1].strip():
            lines.append("")
        lines.append("[%s]" % section)
        start, end = len(lines) - 1, len(lines)
    elif end is None:
        end = len(lines)
    done = set()
    for i in range(start + 1, end):
        s = lines[i].strip()
        if not s or s.startswith(";") or "=" not in s:
            continue
        key = s.split("=", 1)[0].strip().lower()
        if key in wanted:
            name, value = wanted[key]
            lines[i] = "%s=%s" % (name, value)
            done.add(key)
    added = ["%s=%s" % wanted[k] for k in (k.lower() for k, _ in values) if k not in done]
    # After the section's last setting, before the blank lines that end it.
    at = end
    while at > start + 1 and not lines[at - 1].strip():
        at -= 1
    lines[at:at] = added
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def setup(home, build, name, hang):
    row = vendor(name)
    if not row:
        sys.exit("unknown vendor: %s" % name)
    vendor_name, _, fakes, stems, defaults = row
    values = [("InterfaceType", vendor_name)]
    for target, key in fakes:
        library = os.path.join(os.path.abspath(build), "insurance", "lib%s.so" % target)
        if not os.path.exists(library):
            sys.exit("not built: %s" % library)
        values.append((key, library))
    os.makedirs(home, exist_ok=True)
    ini = os.path.join(home, "Default.ini")
    if not os.path.exists(ini):
        shutil.copyfile(os.path.join(ROOT, "resources", "Default.ini"), ini)
    if vendor_name == "银海":
        front = os.path.join(os.path.abspath(home), "yhinterface.ini")
        if not os.path.exists(front):
            with open(front, "w", encoding="utf-8") as f:
                f.write(YINHAI_INI)
        values.append(("YinhaiIni", front))
    if hang:
        values.append(("CallTimeout", HUNG_TIMEOUT))
    present = read_keys(ini, "YB")
    values += [(k, v) for k, v in defaults.items() if not present.get(k.lower())]
    set_keys(ini, "YB", values)
    # The hung lines first: the first line matching a call answers it.
    book = os.path.join(os.path.abspath(home), "insurance_demo.tsv")
    parts = []
    for stem in stems:
        hung = os.path.join(HERE, "insurance_demo", stem + "-hang.tsv")
        parts += ([stem + "-hang.tsv"] if hang and os.path.exists(hung) else []) + [stem + ".tsv"]
    with open(book, "w", encoding="utf-8") as out:
        for part in parts:
            with open(os.path.join(HERE, "insurance_demo", part), encoding="utf-8") as f:
                out.write(f.read())
    print(book)


def serve(port):
    """万达's transaction service on 127.0.0.1: every message gets the demonstration person."""
    import http.server
    import json

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            try:
                message = json.loads(self.rfile.read(length).decode("utf-8"))
            except ValueError:
                message = {}
            known = message.get("transType") == "XX001" if isinstance(message, dict) else False
            reply = {"transReturnCode": "00000000" if known else "99999999",
                     "transReturnMessage": "成功" if known else "不支持的交易",
                     "transBody": WONDERS_PERSON if known else {}}
            body = json.dumps(reply, ensure_ascii=False, indent=2).encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "application/json;charset=UTF-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="command", required=True)
    t = sub.add_parser("target")
    t.add_argument("vendor")
    s = sub.add_parser("setup")
    s.add_argument("--home", required=True)
    s.add_argument("--build", required=True)
    s.add_argument("--vendor", required=True)
    s.add_argument("--hang", action="store_true")
    v = sub.add_parser("serve")
    v.add_argument("--port", type=int, default=WONDERS_PORT)
    a = p.parse_args()
    if a.command == "target":
        row = vendor(a.vendor)
        if not row:
            print("unknown vendor: %s (one of %s)" % (a.vendor, " ".join(r[0] for r in VENDORS)), file=sys.stderr)
            sys.exit(2)
        print(" ".join(sorted({target for target, _ in row[2]})))
    elif a.command == "serve":
        serve(a.port)
    else:
        setup(a.home, a.build, a.vendor, a.hang)


if __name__ == "__main__":
    main()
