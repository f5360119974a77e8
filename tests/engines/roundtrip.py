#!/usr/bin/env python3
"""Export and replay on an embedded Firebird 4 or 5 engine, read back by the official driver.

    roundtrip.py CORVANE_CLI RUNTIME WORKDIR

RUNTIME is a runtime installed by scripts/engines.sh (BUILD/engines/fb4 or fb5). The driver
creates a source and a target database of the test's own schema (every type Firebird 4 added,
names of 63 characters, keys and a foreign key of those types); corvane-cli exports a document
of the source through PROTOCOL_NAME=EMBUTIDO and replays it on the target; the driver then
reads both and every value must be the same, to the last digit, exponent, sign and zone.
Exit 77 (skipped) when the runtime or the driver is not installed.
"""
import os
import re
import shutil
import subprocess
import sys

CLI, RUNTIME, WORK = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
VENV_PYTHON = os.path.join(os.path.dirname(RUNTIME), 'venv', 'bin', 'python')
if not os.path.isfile(os.path.join(RUNTIME, 'lib', 'libfbclient.so.2')) or not os.path.isfile(VENV_PYTHON):
    print('engine runtime not installed (scripts/engines.sh): skipped')
    sys.exit(77)
if os.path.realpath(sys.prefix) != os.path.realpath(os.path.dirname(os.path.dirname(VENV_PYTHON))):
    os.execv(VENV_PYTHON, [VENV_PYTHON] + sys.argv)

ENV = dict(os.environ, FIREBIRD=RUNTIME, FIREBIRD_LOCK=os.path.join(RUNTIME, 'lock'))
os.environ.update(ENV)
from firebird.driver import connect, create_database, driver_config  # noqa: E402

CLIENT = os.path.join(RUNTIME, 'lib', 'libfbclient.so.2')
driver_config.fb_client_library.value = CLIENT
EXPECTED_MAJOR = '4' if os.path.basename(RUNTIME) == 'fb4' else '5'

# Names of 63 characters: beyond the 31 bytes of a statement's description of its columns.
DOC = 'DOCUMENTO_COM_UM_NOME_DE_SESSENTA_E_TRES_CARACTERES_PARA_TESTES'
ITEM = 'ITEM_DO_DOCUMENTO_COM_UM_NOME_DE_SESSENTA_E_TRES_CARACTERES_XYZ'
KEY = 'CHAVE_PRIMARIA_DO_DOCUMENTO_COM_UM_NOME_DE_SESSENTA_E_TRES_CARA'
VALUE_COLUMN = 'VALOR_EM_DECFLOAT_TRINTA_E_QUATRO_COM_NOME_DE_SESSENTA_E_TRES_C'
FK = 'CHAVE_ESTRANGEIRA_DO_ITEM_PARA_O_DOCUMENTO_NOME_DE_63_CARACTERE'
for name in (DOC, ITEM, KEY, VALUE_COLUMN, FK):
    assert len(name) == 63, name

SCHEMA = [
    '''CREATE TABLE EVENTO (QUANDO TIMESTAMP WITH TIME ZONE NOT NULL PRIMARY KEY,
      MARCA DECFLOAT(34) NOT NULL UNIQUE)''',
    f'''CREATE TABLE {DOC} (
      {KEY} INT128 NOT NULL PRIMARY KEY,
      N38 NUMERIC(38,4), D19 DECIMAL(19,0), I128 INT128,
      F16 DECFLOAT(16), {VALUE_COLUMN} DECFLOAT(34),
      TTZ TIME WITH TIME ZONE, TSTZ TIMESTAMP WITH TIME ZONE,
      BIN BINARY(4), VBIN VARBINARY(8), OUTRO INT128,
      EVENTO_EM TIMESTAMP WITH TIME ZONE REFERENCES EVENTO (QUANDO))''',
    f'''CREATE TABLE {ITEM} (
      DOC INT128 NOT NULL, SEQ NUMERIC(38,4) NOT NULL, PRECO DECFLOAT(34),
      MARCA DECFLOAT(34) REFERENCES EVENTO (MARCA),
      CONSTRAINT PK_ITEM PRIMARY KEY (DOC, SEQ),
      CONSTRAINT {FK} FOREIGN KEY (DOC) REFERENCES {DOC} ({KEY}))''',
]

MAX = '170141183460469231731687303715884105727'
MIN = '-170141183460469231731687303715884105728'
# One row per case; every new type in each, the extremes among them.
ROWS = [
    (MAX, '9999999999999999999999999999999999.9999', '9999999999999999999', MAX,
     '9.999999999999999E+384', '9.999999999999999999999999999999999E+6144',
     '23:59:59.9999 America/Sao_Paulo', '2026-02-28 23:59:59.9999 America/Sao_Paulo', "x'00FF7F80'",
     "x'0001020304FEFF'"),
    ('-' + MAX, '-9999999999999999999999999999999999.9999', '-9999999999999999999', MIN,
     '-1E-398', '1E-6176', '00:00:00.0001 +05:30', '0001-01-01 00:00:00.0000 -14:00', "x'00000000'", "x''"),
    ('0', '0.0001', '0', '0', '-0', '-0E+12', '12:34:56.7891 +00:00', '2024-10-20 00:30:00.1234 America/Sao_Paulo',
     None, None),
    ('1', '-0.0001', '1', '-1', 'Infinity', '-Infinity', '01:02:03.0004 Asia/Kolkata',
     '9999-12-31 23:59:59.9999 +14:00', None, None),
    ('2', '12345678901234567890123456789012.3456', '1234567890123456789', '12345678901234567890123456789',
     'NaN', 'sNaN', None, None, None, None),
    ('3', None, None, None, '-NaN', '1.234567890123456789012345678901234E-6143', None, None, None, None, '52998224725'),
    ('4', None, None, None, '1234567890123456', '1.2300', None, None, None, None),
]
COLUMNS = [KEY, 'N38', 'D19', 'I128', 'F16', VALUE_COLUMN, 'TTZ', 'TSTZ', 'BIN', 'VBIN', 'OUTRO', 'EVENTO_EM']
CASTS = ['INT128', 'NUMERIC(38,4)', 'DECIMAL(19,0)', 'INT128', 'DECFLOAT(16)', 'DECFLOAT(34)',
         'TIME WITH TIME ZONE', 'TIMESTAMP WITH TIME ZONE', None, None, 'INT128', 'TIMESTAMP WITH TIME ZONE']
# Keys of the new types in the walk and the replay's lookups: a document's instant with its
# zone, an item's DECFLOAT met by another spelling of the same number (1.23 for 1.2300).
EVENTS = [('2024-10-20 00:30:00.1234 America/Sao_Paulo', '1.2300'), ('0001-01-01 00:00:00.0000 -14:00', '-1E-6176')]
ROWS = [row + (None,) * (len(COLUMNS) - len(row)) for row in ROWS]
ROWS[0] = ROWS[0][:-1] + (EVENTS[0][0],)
ROWS[1] = ROWS[1][:-1] + (EVENTS[1][0],)
ITEMS = [(MAX, '9999999999999999999999999999999999.9999', 'sNaN', '1.23'), (MAX, '-0.0001', '-0', None),
         ('2', '1', '1E+6144', '-1E-6176')]


def literal(value, cast):
    if value is None:
        return 'NULL'
    if cast is None:
        return value
    return f"CAST('{value}' AS {cast})"


def fresh(path):
    if os.path.exists(path):
        os.remove(path)
    return create_database(path, user='SYSDBA', charset='UTF8')


def rows_of(path):
    """Every row of both tables as text only the driver made: the numbers, the instants with
    their zones and the bytes as Python holds them, decoded from the wire by the driver."""
    with connect(path, user='SYSDBA', charset='UTF8') as con:
        cur = con.cursor()
        out = []
        for table, order in ((DOC, KEY), (ITEM, 'DOC, SEQ'), ('EVENTO', 'QUANDO')):
            cur.execute(f'SELECT * FROM {table} ORDER BY {order}')
            for row in cur.fetchall():
                out.append((table,) + tuple(repr(v) if not hasattr(v, 'tzinfo') or v is None
                                            else repr(v) + ' ' + str(getattr(v.tzinfo, 'key', v.tzinfo))
                                            for v in row))
        return out


def run(args, config=None):
    result = subprocess.run([CLI] + args, env=ENV, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        sys.exit(f'corvane-cli {" ".join(args)} failed ({result.returncode}):\n{result.stdout}{result.stderr}')
    return result.stdout


def main():
    failures = []
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    source, target = os.path.join(WORK, 'origem.fdb'), os.path.join(WORK, 'destino.fdb')
    for path, data in ((source, True), (target, False)):
        with fresh(path) as con:
            cur = con.cursor()
            cur.execute("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE")
            version = cur.fetchone()[0]
            if not version.startswith(EXPECTED_MAJOR + '.'):
                failures.append(f'engine {version}, expected Firebird {EXPECTED_MAJOR}')
            for ddl in SCHEMA:
                con.execute_immediate(ddl)
            con.commit()
            if data:
                for when, mark in EVENTS:
                    cur.execute(f"INSERT INTO EVENTO VALUES ({literal(when, 'TIMESTAMP WITH TIME ZONE')}, "
                                f"{literal(mark, 'DECFLOAT(34)')})")
                for row in ROWS:
                    values = ', '.join(literal(v, c) for v, c in zip(row, CASTS))
                    cur.execute(f'INSERT INTO {DOC} ({", ".join(COLUMNS)}) VALUES ({values})')
                for doc, seq, price, mark in ITEMS:
                    cur.execute(f"INSERT INTO {ITEM} VALUES ({literal(doc, 'INT128')}, "
                                f"{literal(seq, 'NUMERIC(38,4)')}, {literal(price, 'DECFLOAT(34)')}, "
                                f"{literal(mark, 'DECFLOAT(34)')})")
                con.commit()
    print(f'engine {version}')

    def config(name, database):
        path = os.path.join(WORK, name)
        with open(path, 'w') as f:
            f.write(f'[Firebird]\nVendorLib={CLIENT}\nUserName=SYSDBA\nCharacterSet=UTF8\n'
                    f'[PROTOCOL]\nPROTOCOL_NAME=EMBUTIDO\n[BANCO]\nCAMINHO={database}\n')
        return path

    source_ini, target_ini = config('config.ini', source), config('destino.ini', target)
    script = os.path.join(WORK, 'fatia.sql')
    # Every document row: the key of each, the items following the foreign key.
    for key in (r[0] for r in ROWS):
        run(['export', '--table', DOC, '--key', f'{KEY}={key}', '--related',
             f'{DOC}:{ITEM}:DOC:{KEY}', '-o', script + '.' + key.replace('-', 'm'), '--config', source_ini, '--quiet'])
    text = ''
    for key in (r[0] for r in ROWS):
        part = script + '.' + key.replace('-', 'm')
        with open(part, encoding='utf-8') as f:
            text += f.read()
        run(['replay', part, '--config', target_ini, '--quiet'])
    for name in (DOC, ITEM, KEY, VALUE_COLUMN):
        if name not in text:
            failures.append(f'the script does not name {name} whole')

    # What show puts before a person: the server's own text of each value, sign, exponent,
    # special value and zone as stored.
    shown = run(['show', script + '.0']) + run(['show', script + '.2'])
    for line in ('F16 = -0\n', f'{VALUE_COLUMN} = -0E+12\n', 'TTZ = 12:34:56.7891 +00:00\n',
                 'TSTZ = 2024-10-20 00:30:00.1234 America/Sao_Paulo\n', 'F16 = NaN\n', f'{VALUE_COLUMN} = sNaN\n',
                 'N38 = 12345678901234567890123456789012.3456\n'):
        if line not in shown:
            failures.append(f'show does not say {line.strip()!r}')

    before, after = rows_of(source), rows_of(target)
    if before != after:
        for b, a in zip(before, after):
            if b != a:
                failures.append(f'stored   {b}\nreplayed {a}')
        if len(before) != len(after):
            failures.append(f'{len(before)} rows stored, {len(after)} replayed')
    # A second replay finds every row unchanged and changes nothing.
    run(['replay', script + '.0', '--config', target_ini, '--quiet'])
    if rows_of(target) != after:
        failures.append('a second replay changed the target')
    failures += masked_round_trip(source, config)
    if failures:
        sys.exit('\n'.join(failures))
    print(f'{len(before)} rows replayed exactly, and masked')


def raw_rows(path, table, order):
    with connect(path, user='SYSDBA', charset='UTF8') as con:
        cur = con.cursor()
        cur.execute(f'SELECT * FROM {table} ORDER BY {order}')
        return [tuple(row) for row in cur.fetchall()]


def masked_round_trip(source, config):
    """A masked export (numero on the numbers, the key and its foreign key among them; data on
    the zoned instants) replayed on a database of its own: every masked value is another value of
    its type with as many digits, the same sign and scale or exponent, the same zone and time of
    day; DECFLOAT's special values stay; the items still join their document; the INT128 holding
    a CPF's digits that no rule names is not taken for personal data."""
    from decimal import Decimal
    failures = []
    target = os.path.join(WORK, 'mascarado.fdb')
    with fresh(target) as con:
        for ddl in SCHEMA:
            con.execute_immediate(ddl)
        con.commit()
    rules = os.path.join(WORK, 'regras.ini')
    with open(rules, 'w') as f:
        f.write(f'[Mascaramento]\nChave=teste dos motores\n{DOC}.{KEY}=numero\n{DOC}.N38=numero\n'
                f'{DOC}.D19=numero\n{DOC}.I128=numero\n{DOC}.F16=numero\n{DOC}.{VALUE_COLUMN}=numero\n'
                f'{DOC}.TSTZ=data\n{ITEM}.SEQ=numero\n{ITEM}.PRECO=numero\n')
    target_ini = config('mascarado.ini', target)
    source_ini = os.path.join(WORK, 'config.ini')
    masked_key = {}
    for key in (r[0] for r in ROWS):
        part = os.path.join(WORK, 'mascarado.sql.' + key.replace('-', 'm'))
        run(['export', '--table', DOC, '--key', f'{KEY}={key}', '--related', f'{DOC}:{ITEM}:DOC:{KEY}',
             '--mask', rules, '--mask-strict', '-o', part, '--config', source_ini, '--quiet'])
        run(['replay', part, '--config', target_ini, '--quiet'])
        with open(part, encoding='utf-8') as f:
            first = re.search(f'INTO "{DOC}" [^\\n]*? VALUES \\(_UTF8 x\'([0-9A-F]*)\'', f.read())
        masked_key[int(key)] = int(bytes.fromhex(first.group(1)).decode())

    def same_shape(what, real, masked):
        if real is None or masked is None:
            return real is masked or failures.append(f'{what}: {real!r} masked as {masked!r}')
        real, masked = Decimal(real), Decimal(masked)
        if real.is_nan() or real.is_infinite():
            if repr(real) != repr(masked):
                failures.append(f'{what}: the special value {real!r} masked as {masked!r}')
            return
        r, m = real.as_tuple(), masked.as_tuple()
        if (r.sign, r.exponent, len(r.digits)) != (m.sign, m.exponent, len(m.digits)) or r == m:
            failures.append(f'{what}: {real!r} masked as {masked!r} (sign, exponent, digits)')

    real_docs = {int(r[0]): r for r in raw_rows(source, DOC, KEY)}
    masked_docs = {int(r[0]): r for r in raw_rows(target, DOC, KEY)}
    if len(masked_docs) != len(real_docs):
        failures.append(f'{len(masked_docs)} masked documents, {len(real_docs)} stored')
    for key, real in real_docs.items():
        masked = masked_docs.get(masked_key[key])
        if masked is None:
            failures.append(f'document {key}: masked as {masked_key[key]}, not replayed')
            continue
        for at in (0, 1, 2, 3, 4, 5):
            same_shape(f'{COLUMNS[at]} of {key}', real[at], masked[at])
        if real[3] is not None and abs(masked[3]) > 2 ** 127:
            failures.append(f'I128 of {key}: {masked[3]} past INT128')
        r, m = real[7], masked[7]
        if (r is None) != (m is None) or (r is not None and (
                str(getattr(r.tzinfo, 'key', r.tzinfo)) != str(getattr(m.tzinfo, 'key', m.tzinfo)) or
                r.timetz().replace(tzinfo=None) != m.timetz().replace(tzinfo=None) or
                r.year != m.year or r.date() == m.date())):
            failures.append(f'TSTZ of {key}: {r!r} masked as {m!r}')
        for at in (6, 8, 9, 10, 11):
            if real[at] != masked[at]:
                failures.append(f'{COLUMNS[at]} of {key}: {real[at]!r} changed to {masked[at]!r} without a rule')
    real_items = raw_rows(source, ITEM, 'DOC, SEQ')
    masked_items = raw_rows(target, ITEM, 'DOC, SEQ')
    if len(real_items) != len(masked_items):
        failures.append(f'{len(masked_items)} masked items, {len(real_items)} stored')
    for doc, seq, price, mark in real_items:
        found = [m for m in masked_items if m[0] == masked_key[int(doc)] and
                 Decimal(m[1]).as_tuple().exponent == Decimal(seq).as_tuple().exponent]
        if not found:
            failures.append(f'item {doc}/{seq}: no masked item of document {masked_key[int(doc)]}')
    prices = sorted((repr(Decimal(i[2])) for i in real_items))
    if sorted(repr(Decimal(m[2])) for m in masked_items if Decimal(m[2]).is_nan()) != \
            [p for p in prices if 'NaN' in p]:
        failures.append('the special values of PRECO did not stay')
    return failures


main()
