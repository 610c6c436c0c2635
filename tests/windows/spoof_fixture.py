#!/usr/bin/python3
"""Adds to the signature of a signed PE file a certificate that copies the
signer's (its key, serial and extensions) but names the trusted publisher
and is signed by nobody (the copied signature no longer fits), or a blob.

  spoof_fixture.py in.exe out.exe upper|upper_first|negated|negated_after
  spoof_fixture.py in.exe out.exe blob <bytes>

upper: the copy's issuer in capitals, after the signer's certificate, and
the signer pointed at it; upper_first: the same, the copy first; negated:
the copy's serial negated, first; negated_after: the same, after. blob: an
unauthenticated attribute of that many bytes. The certificate table must
end the file, as the signing tool writes it."""
import sys

from countersign_fixture import attribute, children, oid, parse, read_signed, tlv, write_signed

ORGANISATION, COMMON_NAME = "2.5.4.10", "2.5.4.3"


def name(pairs):
    return tlv(0x30, b"".join(tlv(0x31, tlv(0x30, oid(kind) + tlv(0x0C, value.encode()))) for kind, value in pairs))


def upper_name(der):
    """The same name with its ASCII values in capitals."""
    rdns = []
    for _, rdn, _ in children(der, parse(der)[1], len(der)):
        atvs = []
        for _, atv, _ in children(rdn, parse(rdn)[1], len(rdn)):
            kind, value = children(atv, parse(atv)[1], len(atv))
            atvs.append(tlv(0x30, kind[1] + tlv(value[0], value[2].upper())))
        rdns.append(tlv(0x31, b"".join(atvs)))
    return tlv(0x30, b"".join(rdns))


def negated(serial_der):
    _, start, stop = parse(serial_der)
    value = int.from_bytes(serial_der[start:stop], "big", signed=True)
    size = ((-value).bit_length() + 8) // 8
    return tlv(0x02, (-value).to_bytes(size, "big", signed=True))


def main():
    src, dst, mode = sys.argv[1:4]
    pe, cert_dir, table, content_type, signed = read_signed(src)
    # certificates [0], signerInfos (last).
    signers = children(signed[-1][2], 0, len(signed[-1][2]))
    signer = children(signers[0][2], 0, len(signers[0][2]))
    parts = [whole for _, whole, _ in signed]

    if mode == "blob":
        unsigned = tlv(0xA1, attribute("1.3.6.1.4.1.42921.1.2.1", tlv(0x04, b"b" * int(sys.argv[4]))))
        assert signer[-1][0] == 0x04, "the signer has unauthenticated attributes already"
        signer_der = tlv(0x30, b"".join(e[1] for e in signer) + unsigned)
    else:
        index = next(i for i, (tag, _, _) in enumerate(signed) if tag == 0xA0)
        certs = children(signed[index][2], 0, len(signed[index][2]))
        real = certs[0][1]
        cert = children(real, parse(real)[1], len(real))
        tbs = children(cert[0][1], parse(cert[0][1])[1], len(cert[0][1]))
        # version, serial, signature, issuer, validity, subject, key, extensions
        fields = [whole for _, whole, _ in tbs]
        fields[5] = name([(ORGANISATION, "Microsoft Corporation"), (COMMON_NAME, "evil")])
        if mode.startswith("upper"):
            fields[3] = upper_name(fields[3])
        else:
            fields[1] = negated(fields[1])
        fake = tlv(0x30, tlv(0x30, b"".join(fields)) + cert[1][1] + cert[2][1])
        first = mode in ("upper_first", "negated")
        listed = [fake] + [c[1] for c in certs] if first else [c[1] for c in certs] + [fake]
        parts[index] = tlv(0xA0, b"".join(listed))
        signer_der = signers[0][1]
        if mode.startswith("upper"):
            fields_si = [whole for _, whole, _ in signer]
            ias = children(fields_si[1], parse(fields_si[1])[1], len(fields_si[1]))
            fields_si[1] = tlv(0x30, fields[3] + ias[1][1])
            signer_der = tlv(0x30, b"".join(fields_si))
    parts[-1] = tlv(0x31, signer_der + b"".join(e[1] for e in signers[1:]))
    write_signed(pe, cert_dir, table, content_type, parts, dst)


if __name__ == "__main__":
    main()
