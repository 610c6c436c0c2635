#!/usr/bin/python3
"""Adds a PKCS #9 countersignature to the signature of a signed PE file
(the signing tool makes these only through a network service).

  countersign_fixture.py in.exe out.exe cert.pem key.pem unix-time [other]

The countersigner signs, at the given signing time, the digest of the
signer's signature value ("other": of other bytes); its certificate joins
the message's. The certificate table must end the file, as the signing
tool writes it."""
import datetime
import hashlib
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + head + body


def parse(data, at=0):
    """(tag, body start, end) of the element at `at`."""
    tag, first = data[at], data[at + 1]
    if first < 0x80:
        return tag, at + 2, at + 2 + first
    count = first & 0x7F
    length = int.from_bytes(data[at + 2:at + 2 + count], "big")
    return tag, at + 2 + count, at + 2 + count + length


def children(data, start, end):
    out = []
    while start < end:
        tag, body, stop = parse(data, start)
        out.append((tag, data[start:stop], data[body:stop]))
        start = stop
    return out


def oid(dotted):
    parts = [int(p) for p in dotted.split(".")]
    body = bytes([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        body += bytes(chunk)
    return tlv(0x06, body)


def attribute(kind, value):
    return tlv(0x30, oid(kind) + tlv(0x31, value))


def read_signed(path):
    """(bytes, certificate-table entry offset, table offset, the signed
    message's SignedData parts) of a signed PE file whose table ends it."""
    pe = open(path, "rb").read()
    nt = struct.unpack_from("<I", pe, 0x3C)[0]
    plus = pe[nt + 24:nt + 26] == b"\x0b\x02"
    cert_dir = nt + 24 + (112 if plus else 96) + 4 * 8
    table, size = struct.unpack_from("<II", pe, cert_dir)
    assert table + size == len(pe)
    message = pe[table + 8:]
    _, body, end = parse(message)
    # ContentInfo > [0] > SignedData.
    content = children(message, body, end)
    signed = children(content[1][2], 0, len(content[1][2]))
    return pe, cert_dir, table, content[0][1], children(signed[0][2], 0, len(signed[0][2]))


def write_signed(pe, cert_dir, table, content_type, signed_parts, path):
    """The file with the SignedData of those parts as its one entry."""
    message = tlv(0x30, content_type + tlv(0xA0, tlv(0x30, b"".join(signed_parts))))
    entry = message + b"\0" * (-len(message) % 8)
    header = struct.pack("<IHH", len(entry) + 8, 0x0200, 0x0002)
    out = bytearray(pe[:table] + header + entry)
    struct.pack_into("<I", out, cert_dir + 4, len(entry) + 8)
    open(path, "wb").write(out)


def main():
    src, dst, cert_pem, key_pem, when = sys.argv[1:6]
    other = len(sys.argv) > 6 and sys.argv[6] == "other"
    pe, cert_dir, table, content_type, signed = read_signed(src)

    # signerInfos (last) > first SignerInfo.
    signer_infos = signed[-1]
    signers = children(signer_infos[2], 0, len(signer_infos[2]))
    signer = children(signers[0][2], 0, len(signers[0][2]))
    value = signer[-1][2] if signer[-1][0] == 0x04 else None
    assert value is not None, "the signer has unauthenticated attributes already"

    cert = x509.load_pem_x509_certificate(open(cert_pem, "rb").read())
    key = serialization.load_pem_private_key(open(key_pem, "rb").read(), None)
    digest = hashlib.sha256(bytes([value[0] ^ 1]) + value[1:] if other else value).digest()
    at = datetime.datetime.fromtimestamp(int(when), datetime.timezone.utc)
    attrs = (attribute("1.2.840.113549.1.9.3", oid("1.2.840.113549.1.7.1")) +
             attribute("1.2.840.113549.1.9.5", tlv(0x17, at.strftime("%y%m%d%H%M%SZ").encode())) +
             attribute("1.2.840.113549.1.9.4", tlv(0x04, digest)))
    signature = key.sign(tlv(0x31, attrs), padding.PKCS1v15(), hashes.SHA256())
    serial = cert.serial_number.to_bytes((cert.serial_number.bit_length() + 8) // 8, "big")
    counter = tlv(0x30, tlv(0x02, b"\x01") +
                  tlv(0x30, cert.issuer.public_bytes() + tlv(0x02, serial)) +
                  tlv(0x30, oid("2.16.840.1.101.3.4.2.1") + b"\x05\x00") +
                  tlv(0xA0, attrs) +
                  tlv(0x30, oid("1.2.840.113549.1.1.1") + b"\x05\x00") +
                  tlv(0x04, signature))

    new_signer = tlv(0x30, b"".join(e[1] for e in signer) +
                     tlv(0xA1, attribute("1.2.840.113549.1.9.6", counter)))
    new_infos = tlv(0x31, new_signer + b"".join(e[1] for e in signers[1:]))
    parts = []
    for tag, whole, inner in signed[:-1]:
        if tag == 0xA0:  # the certificates, and the countersigner's
            whole = tlv(0xA0, inner + cert.public_bytes(serialization.Encoding.DER))
        parts.append(whole)
    write_signed(pe, cert_dir, table, content_type, parts + [new_infos], dst)


if __name__ == "__main__":
    main()
