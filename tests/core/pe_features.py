"""The features of model versions 2 (30) and 1 (79), computed with pefile.

An independent computation for the tests and the benchmark: it reads the
file with pefile and applies the feature rules itself; it shares no code
with the engine.
"""
import math
import struct

import pefile

SECTION_NAMES = (b".data", b".rdata", b".reloc", b".rsrc", b".text")
FEATURE_SECTIONS = (b".data", b".rsrc", b".text")
DLL_POSITIONS = {
    "kernel32.dll": 22, "user32.dll": 23, "advapi32.dll": 24, "ole32.dll": 25,
    "comctl32.dll": 26, "shlwapi.dll": 27, "wininet.dll": 28,
    "wsock32.dll": 29, "ws2_32.dll": 29,
}


def f32(x):
    """Nearest 32-bit float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def log_form(x):
    s = (x + 1) & 0xFFFFFFFF
    return float("-inf") if s == 0 else f32(math.log(s))


def entropy(data):
    if not data:
        return 0.0
    counts = [0] * 256
    for b in data:
        counts[b] += 1
    n = float(len(data))
    return -sum(c / n * math.log2(c / n) for c in counts if c)


def fold(name):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in name)


def recorded_sections(pe, data):
    """The sections the parser keeps: the first of each of five names with
    raw data, its second name byte a lower-case d, r or t."""
    seen = {}
    for s in pe.sections:
        if s.SizeOfRawData == 0:
            continue
        raw = s.Name  # 8 bytes as in the file
        if len(raw) < 2 or raw[1:2] not in (b"d", b"r", b"t"):
            continue
        name = fold(raw.split(b"\0", 1)[0])
        if name not in SECTION_NAMES or name in seen:
            continue
        start = s.PointerToRawData
        end = min(start + s.SizeOfRawData, len(data))
        seen[name] = (f32(entropy(data[start:end])), s.SizeOfRawData, s.PointerToRawData, s.Misc_VirtualSize)
    return seen


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    return data, pe


def directory_count(pe):
    return float(sum(1 for d in pe.OPTIONAL_HEADER.DATA_DIRECTORY[:16] if d.VirtualAddress != 0))


def features(path, max_name=199):
    data, pe = load(path)
    opt = pe.OPTIONAL_HEADER
    v = [0.0] * 30
    dlls = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    names = 0
    for d in dlls:
        names += sum(1 for i in d.imports if i.name is not None and len(i.name) <= max_name)
        pos = DLL_POSITIONS.get(d.dll.decode("latin-1").lower())
        if pos is not None:
            v[pos] += 1.0
    res = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    types = sum(1 for e in res.entries if e.struct.OffsetToData & 0x80000000) if res else 0
    v[0] = log_form(len(dlls))
    v[1] = log_form(names)
    v[2] = log_form(opt.AddressOfEntryPoint)
    v[3] = log_form(len(data))
    v[4] = log_form(types)
    v[5] = directory_count(pe)
    v[6] = log_form(opt.SizeOfCode)
    v[7] = log_form(opt.SizeOfInitializedData)
    v[8] = log_form(opt.SizeOfUninitializedData)
    v[9] = float(pe.FILE_HEADER.NumberOfSections)
    sections = recorded_sections(pe, data)
    for k, name in enumerate(FEATURE_SECTIONS):
        if name in sections:
            e, raw, ptr, virt = sections[name]
            v[10 + 4 * k:14 + 4 * k] = [e, f32(raw), f32(ptr), f32(virt)]
    return v


def read_list(path):
    """An API-list file: one name a line, blank and '#' lines skipped."""
    with open(path, "rb") as f:
        lines = [l.strip(b" \t\r\n\v\f") for l in f.read().split(b"\n")]
    return [l for l in lines if l and not l.startswith(b"#")]


def features_v1(path, alert, benign, mal):
    """The 79 features of model version 1 with the three lists (bytes)."""
    max_name = min(max(len(n) for n in alert + benign + mal) + 10, 199)
    data, pe = load(path)
    opt = pe.OPTIONAL_HEADER
    dlls = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    imported = [i.name for d in dlls for i in d.imports if i.name is not None and len(i.name) <= max_name]
    alert_count = 0
    mal_hit = [0] * len(mal)
    benign_hit = [0] * len(benign)
    for name in imported:
        alert_count += sum(1 for p in alert if p in name)
        if b"@" in name:
            continue
        for hits, names in ((mal_hit, mal), (benign_hit, benign)):
            k = next((k for k, n in enumerate(names) if not hits[k] and n.lower() == name.lower()), None)
            if k is not None:
                hits[k] = 1
                break
    sections = recorded_sections(pe, data)

    def entropy_of(name):
        return sections[name][0] if name in sections else 0.0

    def raw_of(name):
        return f32(sections[name][1]) if name in sections else 0.0

    v = [float(alert_count), float(len(dlls)), f32(opt.AddressOfEntryPoint), f32(len(data)), 0.0,
         directory_count(pe)]
    v += [entropy_of(n) for n in SECTION_NAMES]
    v += [float(pe.FILE_HEADER.NumberOfSections), f32(opt.SizeOfCode), raw_of(b".data"), f32(opt.SizeOfHeaders),
          f32(opt.SizeOfInitializedData), raw_of(b".text"), f32(opt.SizeOfUninitializedData)]
    v += [float(h) for h in mal_hit] + [float(sum(mal_hit))] + [float(h) for h in benign_hit]
    return v
