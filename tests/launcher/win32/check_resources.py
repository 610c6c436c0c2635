#!/usr/bin/python3
"""Reads the resources back from a built WH100.exe: the icon group with its
27 images, the version information and the manifest.

    check_resources.py WH100.exe [ARCH]

ARCH is i686 (the launcher's own, default) or x86_64.
"""
import struct
import sys

import pefile

SIZES = (16, 24, 32, 48, 64, 72, 96, 128, 256)
DEPTHS = (4, 8, 32)
VERSION = "10.0.23313.1001"
MACHINES = {"i686": 0x14C, "x86_64": 0x8664}

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def resources(pe, type_id):
    """{resource id: bytes} of one resource type."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for named in entry.directory.entries:
            for lang in named.directory.entries:
                data = lang.data.struct
                found[named.id] = pe.get_data(data.OffsetToData, data.Size)
    return found


def main():
    pe = pefile.PE(sys.argv[1])
    arch = sys.argv[2] if len(sys.argv) > 2 else "i686"
    check(pe.FILE_HEADER.Machine == MACHINES[arch], f"machine {arch}")
    check(pe.OPTIONAL_HEADER.Subsystem == 2, "Windows GUI subsystem")

    groups = resources(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    icons = resources(pe, pefile.RESOURCE_TYPE["RT_ICON"])
    check(len(groups) == 1, f"one icon group (found {len(groups)})")
    group = next(iter(groups.values()), b"\0" * 6)
    reserved, kind, count = struct.unpack_from("<HHH", group)
    check((reserved, kind, count) == (0, 1, 27), f"icon group header holds 27 icons (found {count})")
    listed = []
    for i in range(count):
        w, h, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        w, h = w or 256, h or 256
        listed.append((w, h, bits))
        image = icons.get(icon_id)
        if image is None:
            check(False, f"icon {icon_id} of the group exists")
            continue
        # The image itself: a BMP header of the same size and depth, the
        # height counting the AND mask.
        hdr, bw, bh, bplanes, bbits = struct.unpack_from("<IiiHH", image)
        check(len(image) == size and hdr == 40 and (bw, bh, bplanes, bbits) == (w, 2 * h, 1, bits)
              and colours == (16 if bits == 4 else 0) and planes == 1,
              f"icon {icon_id}: {w}x{h} at {bits} bits matches its image")
    expected = sorted((s, s, d) for s in SIZES for d in DEPTHS)
    check(sorted(listed) == expected, "the 27 images are 9 sizes x 3 depths")

    check(hasattr(pe, "VS_FIXEDFILEINFO"), "version information present")
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return 1
    fixed = pe.VS_FIXEDFILEINFO[0]
    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    check(dotted(fixed.FileVersionMS, fixed.FileVersionLS) == VERSION, "fixed file version")
    check(dotted(fixed.ProductVersionMS, fixed.ProductVersionLS) == VERSION, "fixed product version")
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    check(strings.get("FileVersion") == VERSION, "FileVersion string")
    check(strings.get("ProductVersion") == VERSION, "ProductVersion string")

    manifests = resources(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    check(list(manifests) == [1], "one manifest, id 1")
    text = manifests.get(1, b"").decode("utf-8")
    check('<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' in text,
          "manifest asks for asInvoker without UI access")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
