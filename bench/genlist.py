#!/usr/bin/env python3
"""Customer lists for the benchmarks, generated from a fixed seed.

  genlist.py register COUNT DIR
      DIR/config.json with COUNT valid customers, and DIR/bodies.txt with the
      URL-encoded form body anmelden sends for each of them, one per line
      (the input of bench/floor.c and of the curl run).

  genlist.py decode SIZE_MB FILE
      A list of about SIZE_MB megabytes (10^6 bytes) whose last customer has a
      number where a string belongs ("plz": 12345): a decoder has to read the
      whole file, and anmelden fails with a type error before it sends anything.

The records look like a real export: German names and places with umlauts,
written raw or as \\u escapes, quotes and backslashes inside strings, a few
characters outside the BMP (surrogate pairs), keys in mixed case (Vorname,
NACHNAME, ort), null and empty fields, and keys anmelden ignores, holding
numbers, booleans, arrays and objects.
"""

import random
import sys
import urllib.parse

VORNAMEN = [
    "Jürgen", "Jörg", "Björn", "Sören", "Käthe", "Mia", "Léa", "Zoë", "François",
    "Anna-Lena", "Hans-Peter", "Ümit", "Özlem", "Ayşe", "Małgorzata", "José",
    "Renée", "Thomas", "Michael", "Andreas", "Stefan", "Sabine", "Petra", "Monika",
    "Ursula", "Klaus", "Wolfgang", "Günter", "Heike", "Birgit", "Maximilian",
    "Sophie", "Marie", "Paul", "Lukas", "Jonas", "Leonie", "Lea", "Hannah", "Emma",
    "Ben", "Finn", "Elias", "Noah", "Lina", "Ida", "Frieda", "Gretchen",
    "Karl-Heinz", "Dörte", "Bärbel", "Hülya", "Çağla", "Agnieszka", "Dragan",
]
NACHNAMEN = [
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",
    "Becker", "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein",
    "Wolf", "Schröder", "Neumann", "Schwarz", "Zimmermann", "Braun", "Krüger",
    "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner", "Schmitz", "Krause",
    "Meier", "Lehmann", "Köhler", "Herrmann", "König", "Walter", "Huber",
    "Kaiser", "Fuchs", "Peters", "Scholz", "Möller", "Weiß", "Jung", "Hahn",
    "Schubert", "Vogel", "Friedrich", "Keller", "Günther", "Berger", "Böhm",
    "Krämer", "Jäger", "Groß", "Kühn", "Brandt", "O'Connor", "von der Heide",
    "Müller-Lüdenscheidt", "Meyer & Söhne", "Öztürk", "Yılmaz", "Nowak",
    "Kowalski", "Dąbrowski", "Ñúñez", "Petrović",
]
STRASSEN = [
    "Hauptstraße", "Bahnhofstr.", "Am Mühlbach", "Goethestraße", "Schillerplatz",
    "Lindenallee", "Kirchweg", "Gartenstraße", "Dorfstraße", "Waldweg",
    "Straße des 17. Juni", "Am Ölberg", "Königsallee", "Friedrich-Ebert-Str.",
    "Zur Alten Mühle", "An der Weißen Elster", "Große Bäckerstraße", "Im Grünen Winkel",
    "Rosenstraße", "Über den Höfen", "Gasthof \"Zur Linde\"", "Hinterhof/Aufgang B,",
]
ORTE = [
    ("10115", "Berlin"), ("20095", "Hamburg"), ("80331", "München"), ("50667", "Köln"),
    ("60311", "Frankfurt am Main"), ("70173", "Stuttgart"), ("40213", "Düsseldorf"),
    ("04109", "Leipzig"), ("01067", "Dresden"), ("30159", "Hannover"), ("90402", "Nürnberg"),
    ("28195", "Bremen"), ("45127", "Essen"), ("44135", "Dortmund"), ("97070", "Würzburg"),
    ("88045", "Friedrichshafen"), ("79098", "Freiburg im Breisgau"), ("24103", "Kiel"),
    ("18055", "Rostock"), ("99084", "Erfurt"), ("06108", "Halle (Saale)"),
    ("66111", "Saarbrücken"), ("83022", "Rosenheim"), ("37073", "Göttingen"),
    ("35390", "Gießen"), ("49074", "Osnabrück"), ("26122", "Oldenburg (Oldb)"),
    ("67059", "Ludwigshafen am Rhein"), ("09111", "Chemnitz"), ("02826", "Görlitz"),
]
GESCHLECHT = ["m", "w", "d", "männlich", "weiblich", "M", "W", ""]
NOTIZEN = [
    "Kunde seit 2019, \"VIP\" \\ Rabatt 5%",
    "Rückruf erwünscht – bitte nach 18 Uhr",
    "Lieferung über Hintereingang; Hund beißt nicht 🐕",
    "Newsletter abbestellt (DSGVO)",
    "C:\\Kunden\\Altbestand\\import.csv",
    "Zahlung per Überweisung ✓",
    "Geburtstagskarte 🎂 schicken",
    "",
]
EMOJI = ["😀", "🌻", "🎉", "🐻", "𝔄"]

# Each field: its canonical JSON key and the spellings that show up in exports.
FIELDS = ["vorname", "nachname", "strasse", "plz", "ort", "tel", "gebdat", "geschlecht"]
SPELLINGS = {
    "vorname": ["vorname", "vorname", "Vorname", "VORNAME"],
    "nachname": ["nachname", "Nachname", "NACHNAME"],
    "strasse": ["strasse", "Strasse", "STRASSE"],
    "plz": ["plz", "plz", "PLZ", "Plz"],
    "ort": ["ort", "Ort", "ORT"],
    "tel": ["tel", "Tel", "TEL"],
    "gebdat": ["gebdat", "Gebdat", "GebDat", "GEBDAT"],
    "geschlecht": ["geschlecht", "Geschlecht", "GESCHLECHT"],
}
FORM_KEYS = {  # form key -> field, in the order the form is written (sorted keys)
    "kugebdat": "gebdat", "kuname": "nachname", "kuort": "ort", "kuplz": "plz",
    "kusex": "geschlecht", "kustras": "strasse", "kutel": "tel", "kuvorna": "vorname",
}


def json_string(text, rnd):
    """JSON string literal for text: mostly raw UTF-8, sometimes \\u escapes."""
    escape_style = rnd.random()
    out = ['"']
    for ch in text:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "/" and escape_style < 0.3:
            out.append("\\/")
        elif o < 0x20:
            out.append("\\u%04x" % o)
        elif o > 0x7F and escape_style < 0.15:
            if o > 0xFFFF:
                o -= 0x10000
                out.append("\\u%04x\\u%04x" % (0xD800 + (o >> 10), 0xDC00 + (o & 0x3FF)))
            else:
                out.append("\\u%04x" % o if escape_style < 0.1 else "\\u%04X" % o)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def customer(rnd, number):
    """One customer: (field values or None for null, the JSON text of the object)."""
    plz, ort = rnd.choice(ORTE)
    vorname = rnd.choice(VORNAMEN)
    if rnd.random() < 0.002:
        vorname += " " + rnd.choice(EMOJI)
    values = {
        "vorname": vorname,
        "nachname": rnd.choice(NACHNAMEN),
        "strasse": "%s %d%s" % (rnd.choice(STRASSEN), rnd.randint(1, 180),
                                rnd.choice(["", "", "", "a", "b", "/2"])),
        "plz": plz,
        "ort": ort,
        "tel": rnd.choice(["+49 %d %d", "0%d/%d", "0%d-%d", "(0%d) %d"])
        % (rnd.randint(30, 9999), rnd.randint(100000, 9999999)),
        "gebdat": "%02d.%02d.%d" % (rnd.randint(1, 28), rnd.randint(1, 12), rnd.randint(1930, 2006)),
        "geschlecht": rnd.choice(GESCHLECHT),
    }
    r = rnd.random()
    if r < 0.1:
        values["tel"] = None
    elif r < 0.2:
        values["tel"] = ""
    if rnd.random() < 0.05:
        values["gebdat"] = "%d-%02d-%02d" % (rnd.randint(1930, 2006), rnd.randint(1, 12), rnd.randint(1, 28))
    elif rnd.random() < 0.05:
        values["gebdat"] = None

    members = []
    if rnd.random() < 0.7:
        members.append('"kundennr": %d' % (100000 + number))
    fields = FIELDS[:]
    if rnd.random() < 0.3:
        rnd.shuffle(fields)
    for f in fields:
        v = values[f]
        if v == "" and rnd.random() < 0.5:
            del values[f]  # left out instead of written empty
            continue
        key = rnd.choice(SPELLINGS[f])
        members.append('"%s": %s' % (key, "null" if v is None else json_string(v, rnd)))
    r = rnd.random()
    if r < 0.3:
        members.append('"email": %s' % json_string(
            "%s.%d@example.org" % (values["nachname"].lower().replace(" ", ""), number), rnd))
    if r < 0.15:
        members.append('"notiz": %s' % json_string(rnd.choice(NOTIZEN), rnd))
    if r > 0.8:
        members.append('"aktiv": %s, "tags": ["newsletter", "stammkunde"], '
                       '"meta": {"quelle": "import", "zeile": %d, "geprueft": null}'
                       % (rnd.choice(["true", "false"]), number))
    return values, "{" + ", ".join(members) + "}"


def form_body(values):
    pairs = []
    for key, field in FORM_KEYS.items():
        v = values.get(field)
        if v:
            pairs.append(key + "=" + urllib.parse.quote_plus(v.encode("utf-8"), safe=""))
    return "&".join(pairs)


HEAD = ('{\n  "version": 3,\n  "exportiert": "2024-11-05T08:15:00+01:00",\n'
        '  "quelle": {"system": "Warenwirtschaft", "filiale": 12, "pfad": "C:\\\\Export\\\\kunden.json"},\n'
        '  "kunden": [\n')


def register(count, directory):
    rnd = random.Random(20240501)
    with open(directory + "/config.json", "w", encoding="utf-8", newline="\n") as cfg, \
            open(directory + "/bodies.txt", "w", encoding="ascii", newline="\n") as bodies:
        cfg.write(HEAD)
        for i in range(count):
            values, text = customer(rnd, i)
            cfg.write("    " + text + (",\n" if i + 1 < count else "\n"))
            bodies.write(form_body(values) + "\n")
        cfg.write("  ]\n}\n")


def decode(size_mb, path):
    rnd = random.Random(19650311 + size_mb)
    target = size_mb * 1000 * 1000
    tail = ('    {"vorname": "Erika", "nachname": "Mustermann", "strasse": "Heidestraße 17", '
            '"plz": 12345, "ort": "Köln", "tel": "0221/1234567"}\n  ]\n}\n')
    # A pool of records keeps generation fast; the order is still random.
    pool = [customer(rnd, i)[1].encode("utf-8") for i in range(50000)]
    with open(path, "wb") as out:
        out.write(HEAD.encode())
        written = len(HEAD) + len(tail)
        chunk = []
        chunk_len = 0
        while written < target:
            rec = rnd.choice(pool)
            chunk.append(b"    " + rec + b",\n")
            chunk_len += len(rec) + 6
            written += len(rec) + 6
            if chunk_len > 1 << 20:
                out.write(b"".join(chunk))
                chunk, chunk_len = [], 0
        out.write(b"".join(chunk))
        out.write(tail.encode("utf-8"))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "register":
        register(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "decode":
        decode(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
