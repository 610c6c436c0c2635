#!/bin/bash
# Makes the signed PE files of the Windows signer tests on the Linux side:
# certificates with the openssl command, signatures with osslsigncode.
#   make_sign_fixtures.sh <out folder> <samples folder>
# The trusted root is <out>/ca.der (the test adds it to the Wine prefix's
# root store); the "rogue" root is never trusted. RSA keys: the trust check
# of Wine cannot verify an ECDSA signer (see ec_ms.exe). Certificates are
# signed with SHA-1: Wine's policy step judges the chain only when the
# signer certificate's signature hash fits in 20 bytes, and passes any chain
# otherwise (see the *_sha256 files).
set -euo pipefail
out=$1 samples=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out/certdir"
cd "$out"

cat >ext.cnf <<'EOF'
[req]
distinguished_name=dn
[dn]
[ca_ext]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
[leaf_ext]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=${ENV::WH_EKU}
[inter_ext]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
extendedKeyUsage=${ENV::WH_EKU}
[tsa_ext]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
EOF
cat >ca.cnf <<'EOF'
[kit_ca]
database=$ENV::WH_CA_DB
new_certs_dir=certdir
serial=$ENV::WH_CA_SERIAL
default_md=$ENV::WH_CA_MD
policy=any_dn
unique_subject=no
[any_dn]
organizationName=optional
commonName=supplied
EOF
export WH_EKU=codeSigning WH_CA_MD=sha1

long_ago=20190101000000Z far_ahead=20991231235959Z
# The run's own name in the roots, so a prefix keeps one of them only.
run_tag="whwin $(date +%s)-$$"

quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; }

newkey() {  # newkey name [ec]
  if [ "${2:-}" = ec ]; then
    quiet openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"
  else
    quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key"
  fi
}

ca_cmd() {  # ca_cmd ca args...
  local ca=$1; shift
  WH_CA_DB=$ca.db WH_CA_SERIAL=$ca.srl quiet openssl ca -batch -notext -config ca.cnf -name kit_ca \
    -keyfile "$ca.key" -extfile ext.cnf -create_serial "$@"
}

make_ca() {  # make_ca name
  newkey "$1"
  quiet openssl req -new -key "$1.key" -out "$1.csr" -subj "/O=Test $1/CN=Test $1 root $run_tag" -config ext.cnf
  : >"$1.db"
  ca_cmd "$1" -selfsign -in "$1.csr" -out "$1.pem" -startdate $long_ago -enddate $far_ahead -extensions ca_ext
}

# cert name subject ca [usage [notBefore notAfter [ec]]]
cert() {
  local name=$1 subject=$2 ca=$3 usage=${4:-codeSigning} from=${5:-} to=${6:-} key=${7:-}
  newkey "$name" "$key"
  quiet openssl req -new -key "$name.key" -out "$name.csr" -subj "$subject" -config ext.cnf
  local dates=(-days 2)
  [ -n "$from" ] && dates=(-startdate "$from" -enddate "$to")
  local ext=leaf_ext
  [ "$usage" = timeStamping ] && ext=tsa_ext
  WH_EKU=$usage ca_cmd "$ca" -cert "$ca.pem" -in "$name.csr" -out "$name.pem" "${dates[@]}" -extensions $ext
}

# sign in out cert [osslsigncode options...]
sign() {
  local in=$1 o=$2 c=$3; shift 3
  rm -f "$o"
  quiet osslsigncode sign -h sha256 -certs "$c.pem" -key "$c.key" "$@" -in "$in" -out "$o"
}

make_ca ca
make_ca rogue
quiet openssl x509 -in ca.pem -outform DER -out ca.der

cert ms "/O=Microsoft Corporation/CN=ms" ca
cert orv "/O=Test ORV Solutions Ltd/CN=orv" ca
cert other "/O=Other Works/CN=other" ca
cert other2 "/O=Another Works/CN=other2" ca
cert upper "/O=MICROSOFT CORPORATION/CN=upper" ca
cert noorg "/CN=noorg" ca
cert roguems "/O=Microsoft Corporation/CN=roguems" rogue
cert rogueother "/O=Other Works/CN=rogueother" rogue
cert serverms "/O=Microsoft Corporation/CN=serverms" ca serverAuth
cert futurems "/O=Microsoft Corporation/CN=futurems" ca codeSigning 20980101000000Z 20990101000000Z
cert expiredms "/O=Microsoft Corporation/CN=expiredms" ca codeSigning 20200101000000Z 20201231235959Z
cert ecms "/O=Microsoft Corporation/CN=ecms" ca codeSigning "" "" ec
cert tsa "/O=Test Timestamps/CN=tsa" ca timeStamping $long_ago $far_ahead
WH_CA_MD=sha256 cert ms_sha256 "/O=Microsoft Corporation/CN=ms_sha256" ca
WH_CA_MD=sha256 cert roguems_sha256 "/O=Microsoft Corporation/CN=roguems_sha256" rogue
cert roguetsa "/O=Rogue Timestamps/CN=roguetsa" rogue timeStamping $long_ago $far_ahead
cert evil "/O=Evil Inc/CN=evil" ca
cat tsa.pem ca.pem >tsachain.pem
# An intermediate CA for server authentication only, and a code-signing
# leaf under it.
newkey serverca
quiet openssl req -new -key serverca.key -out serverca.csr -subj "/O=Test serverca/CN=Test serverca" -config ext.cnf
: >serverca.db
WH_EKU=serverAuth ca_cmd ca -cert ca.pem -in serverca.csr -out serverca.pem -startdate $long_ago -enddate $far_ahead \
  -extensions inter_ext
cert under_server "/O=Microsoft Corporation/CN=under_server" serverca

app64=$samples/app64.exe
cp "$app64" unsigned.exe

# The signer's organisation.
sign "$app64" ms64.exe ms
sign "$samples/app32.exe" ms32.exe ms
sign "$samples/sample64.dll" orv.dll orv
sign "$app64" other.exe other
sign "$samples/gui32.exe" upper.exe upper
sign "$app64" noorg.exe noorg
sign "$app64" rogue.exe roguems
sign "$app64" rogue_chain.exe roguems -ac rogue.pem
sign "$app64" server.exe serverms
sign "$app64" future.exe futurems
sign "$app64" expired.exe expiredms
sign "$app64" ec_ms.exe ecms
sign "$app64" ms_sha256.exe ms_sha256
sign "$app64" rogue_sha256.exe roguems_sha256

# Nested signatures: the outer signer names another organisation; a blob
# is its second unauthenticated attribute.
sign "$app64" outer_blob.exe other -addUnauthenticatedBlob
sign "$app64" outer_plain.exe other
sign "$app64" outer_rogue.exe rogueother -addUnauthenticatedBlob
sign outer_blob.exe nest_ms.exe ms -nest
sign outer_blob.exe nest_other.exe other2 -nest
sign outer_blob.exe nest_rogue.exe roguems -nest
sign outer_plain.exe nest_one_attr.exe ms -nest
sign outer_rogue.exe nest_under_rogue.exe ms -nest

# RFC 3161 timestamps of a local authority: mid-2020 (within the expired
# signer's validity) and mid-2021 (after it).
tsa=(-TSA-certs tsachain.pem -TSA-key tsa.key)
sign "$app64" stamped_2020.exe expiredms "${tsa[@]}" -TSA-time 1590969600 -time 1590969600
sign "$app64" stamped_2021.exe expiredms "${tsa[@]}" -TSA-time 1622505600 -time 1622505600
sign "$app64" stamped_now.exe ms "${tsa[@]}"

# PKCS #9 countersignatures of the expired signer.
counter() { quiet /usr/bin/python3 "$here/countersign_fixture.py" expired.exe "$@"; }
counter counter_2020.exe tsa.pem tsa.key 1590969600
counter counter_2021.exe tsa.pem tsa.key 1622505600
counter counter_rogue.exe roguetsa.pem roguetsa.key 1590969600
counter counter_other.exe tsa.pem tsa.key 1590969600 other

# A code-signing leaf under a CA for server authentication only.
sign "$app64" under_server.exe under_server -ac serverca.pem

# Impostor certificates: Evil Inc signs; a copy of its certificate names
# the trusted publisher (see spoof_fixture.py).
sign "$app64" evil.exe evil
spoof() { quiet /usr/bin/python3 "$here/spoof_fixture.py" "$@"; }
for mode in upper upper_first negated negated_after; do spoof evil.exe "spoof_$mode.exe" $mode; done
# An entry just over the limit of 8 MiB, and one under it.
spoof ms64.exe blob_over.exe blob $((8 * 1024 * 1024))
spoof ms64.exe blob_under.exe blob $((7 * 1024 * 1024))
# Headers (SizeOfHeaders) that reach over the table the signing tool
# appends.
/usr/bin/python3 - "$app64" long_headers.exe <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
opt = struct.unpack_from("<I", b, 0x3C)[0] + 24
align = struct.unpack_from("<I", b, opt + 36)[0]
struct.pack_into("<I", b, opt + 60, (len(b) + align) // align * align)
open(sys.argv[2], "wb").write(b)
PY
sign long_headers.exe headers_overlap.exe ms

rm -f ./*.csr
echo "signer fixtures in $out"
