#!/usr/bin/env bash
# The remote data files of the Windows program, run under Wine on widgets whose paths are
# Windows paths (Z:\...), are byte for byte those of the Linux program on the same sources:
# SQLite, PostgreSQL through libpq.dll, ODBC through odbc32 (SQLite3 driver and psqlODBC, both
# reached through Wine's odbc32 and this machine's unixODBC), and a mode-2 widget over a SQLite
# and a PostgreSQL source. Needs the test servers' settings (scripts/test-servers env) and
# WINEPREFIX.
#   byte-identical.sh LINUX_IQORIVEDURCTL WINDOWS_BIN_FOLDER
set -euo pipefail
linux_ctl=$1
windows_bin=$2
wine=/usr/lib/wine/wine64

work=$(mktemp -d /tmp/iqo-byte-identical-XXXXXX)
trap 'rm -rf "$work"' EXIT
# Z: is the root of this machine's file system under Wine.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

table="iqo_bytes_$$"
sqlite3 "$work/src.db" "create table t(id integer primary key, name text, price numeric(10,2), born date,
  note varchar(20), data blob, r real);
  insert into t values (1, 'Müller €', 12.5, '2026-01-05', 'a&b<c>', x'00ff', 3.25),
    (2, null, -0.5, null, '', null, 1e10), (3, '日本', 100, '1999-12-31 23:59:59', 'x\"y', x'41', -2.5);"
export PGPASSWORD="$IQO_PG_PASSWORD"
psql_run() { psql -q -X -v ON_ERROR_STOP=1 -h "$IQO_PG_HOST" -p "$IQO_PG_PORT" -U "$IQO_PG_USER" -d "$IQO_PG_DATABASE" -c "$1" >/dev/null; }
psql_run "create table $table(id int primary key, name varchar(40), amount numeric(12,3), stamp timestamp,
  flag boolean, note text);
  insert into $table values (1, 'Müller €', 1234.5, '2026-01-05 14:05:09', true, 'a&b'),
    (2, null, -0.125, null, false, ''), (3, '日本', 0, '1999-12-31 23:59:59.5', null, E'line\\nnext');"
trap 'psql_run "drop table if exists $table" || true; rm -rf "$work"' EXIT

# The password is stored scrambled: every byte of its Windows-1252 form complemented.
scrambled_password=$(printf '%s' "$IQO_PG_PASSWORD" | iconv -f UTF-8 -t WINDOWS-1252 |
  perl -pe 's/(.)/chr(~ord($1) & 0xFF)/ges' | iconv -f WINDOWS-1252 -t UTF-8)
pg_section() {
  printf '[Connect_Info_%s]\r\nProvider=PostgreSQL\r\nServer=%s\r\nPortNo=%s\r\nDatabase=%s\r\nUserName=%s\r\nPWD=%s\r\n' \
    "$1" "$IQO_PG_HOST" "$IQO_PG_PORT" "$IQO_PG_DATABASE" "$IQO_PG_USER" "$scrambled_password"
}
sqlite_section() { printf '[Connect_Info_%s]\r\nProvider=SQLite\r\nDatabase=%s\r\n' "$1" "$2"; }
odbc_section() { printf '[Connect_Info_%s]\r\nProvider=ODBC\r\nDatabase=%s\r\n' "$1" "$2"; }
psqlodbc="DRIVER={PostgreSQL Unicode};Server=$IQO_PG_HOST;Port=$IQO_PG_PORT;Database=$IQO_PG_DATABASE;Uid=$IQO_PG_USER;Pwd=$IQO_PG_PASSWORD;CommLog=0;"

# widget NAME PLATFORM MODE SECTIONS SQL_01 [SQL_02 SQL_03]: writes the widget definition file
# of one platform (paths of that platform) and its side files; prints its path.
widget() {
  local name=$1 platform=$2 mode=$3 sections=$4 folder="$work/$1/$2" output
  mkdir -p "$folder"
  output="$folder/out/w.xml"
  [ "$platform" = windows ] && output=$(windows_path "$output")
  printf '[Widget_Options]\r\nWidget_AutoRefresh=0\r\nWidget_DataSource=%s\r\nWidget_RemoteXMLFile=%s\r\n%s' \
    "$mode" "$output" "$sections" >"$folder/w.ini"
  printf '%s' "$5" >"$folder/w.ini_01"
  [ $# -lt 6 ] || printf '%s' "$6" >"$folder/w.ini_02"
  [ $# -lt 7 ] || printf '%s' "$7" >"$folder/w.ini_03"
}

failures=0
# check NAME: runs both programs on their widget of NAME and compares the outputs.
check() {
  local name=$1 linux_out="$work/$1/linux/out/w.xml" windows_out="$work/$1/windows/out/w.xml"
  "$linux_ctl" extract "$work/$name/linux/w.ini" >"$work/$name/linux.log"
  "$wine" "$windows_bin/iqoRiveDurCtl.exe" extract "$(windows_path "$work/$name/windows/w.ini")" >"$work/$name/windows.log" 2>&1
  if [ ! -s "$linux_out" ] || [ ! -s "$windows_out" ]; then
    echo "byte-identical: $name: a remote data file is missing"
    cat "$work/$name/linux.log" "$work/$name/windows.log"
    failures=$((failures + 1))
  elif [ "$(grep -o '<z:row ' "$linux_out" | wc -l)" -ne 3 ]; then
    echo "byte-identical: $name: the Linux program did not write the three rows"
    cat "$work/$name/linux.log"
    failures=$((failures + 1))
  elif cmp -s "$linux_out" "$windows_out"; then
    echo "byte-identical: $name: the same $(stat -c %s "$linux_out") bytes, three rows"
  else
    echo "byte-identical: $name: the files differ"
    diff <(xxd "$linux_out") <(xxd "$windows_out") | head -20 || true
    failures=$((failures + 1))
  fi
}

sqlite_sql="SELECT * FROM t ORDER BY id"
pg_sql="SELECT * FROM $table ORDER BY id"

widget sqlite linux 0 "$(sqlite_section 0 "$work/src.db")" "$sqlite_sql"
widget sqlite windows 0 "$(sqlite_section 0 "$(windows_path "$work/src.db")")" "$sqlite_sql"
check sqlite

widget postgresql linux 0 "$(pg_section 0)" "$pg_sql"
widget postgresql windows 0 "$(pg_section 0)" "$pg_sql"
check postgresql

# Under Wine the ODBC drivers are this machine's: the SQLite3 driver takes a Linux path.
widget odbc-sqlite3 linux 0 "$(odbc_section 0 "DRIVER={SQLite3};Database=$work/src.db")" "$sqlite_sql"
widget odbc-sqlite3 windows 0 "$(odbc_section 0 "DRIVER={SQLite3};Database=$work/src.db")" "$sqlite_sql"
check odbc-sqlite3

widget odbc-psqlodbc linux 0 "$(odbc_section 0 "$psqlodbc")" "$pg_sql"
widget odbc-psqlodbc windows 0 "$(odbc_section 0 "$psqlodbc")" "$pg_sql"
check odbc-psqlodbc

# Mode 2: IQOSQL from SQLite (section 3, text _01), PASTELSQL from PostgreSQL (section 2, _02).
combined="SELECT IQOSQL.id, IQOSQL.name, PASTELSQL.amount, PASTELSQL.stamp FROM IQOSQL JOIN PASTELSQL ON PASTELSQL.id = IQOSQL.id ORDER BY 1"
for platform in linux windows; do
  database="$work/src.db"
  [ "$platform" = windows ] && database=$(windows_path "$database")
  widget mode2 "$platform" 2 "$(sqlite_section 0 "$database")$(sqlite_section 1 "$database")$(pg_section 2)$(sqlite_section 3 "$database")" \
    "$sqlite_sql" "$pg_sql" "$combined"
done
check mode2

[ "$failures" -eq 0 ]
