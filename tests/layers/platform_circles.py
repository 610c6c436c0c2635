#!/usr/bin/env python3
"""Finds circles among the platform layer's files, of two kinds:
  includes  a header or source that, through quoted includes, includes
            itself (platform/include, include-crypt, posix, win32);
  calls     objects of the layer's archives that call each other round
            (an undefined symbol of one object defined, not weakly, by
            another), read from nm.
  platform_circles.py SOURCE_PLATFORM_DIR NM ARCHIVE...
Prints every circle and exits 1 when there is one."""
import os
import re
import subprocess
import sys


def strongly_connected(graph):
    """Tarjan's components of more than one node, or of a node with an edge
    to itself."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1 or v in graph.get(v, ()):
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def include_graph(root):
    folders = [os.path.join(root, d) for d in ("include", "include-crypt")]
    files = []
    for base, _, names in os.walk(root):
        files += [os.path.join(base, n) for n in names if n.endswith((".h", ".cpp"))]
    graph = {}
    for path in files:
        edges = set()
        with open(path, encoding="utf-8") as f:
            for name in re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.M):
                for folder in [os.path.dirname(path)] + folders:
                    target = os.path.normpath(os.path.join(folder, name))
                    if os.path.isfile(target):
                        edges.add(os.path.relpath(target, root))
                        break
        graph[os.path.relpath(path, root)] = edges
    return graph


def call_graph(nm, archives):
    defined, undefined = {}, {}
    for archive in archives:
        out = subprocess.run([nm, "-A", archive], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            # archive:member: [address] type name
            m = re.match(r"^(.*?):([^:]+):\s*(?:[0-9a-fA-F]+\s+)?([A-Za-z])\s+(\S+)$", line)
            if not m:
                continue
            member = os.path.basename(m.group(2))
            kind, symbol = m.group(3), m.group(4)
            if kind == "U":
                undefined.setdefault(member, set()).add(symbol)
            elif kind in "TDBRG" or kind == "S":
                # Weak definitions (W, V, u) are each object's own copy.
                defined.setdefault(symbol, set()).add(member)
            undefined.setdefault(member, set())
    graph = {}
    for member, symbols in undefined.items():
        graph[member] = {d for s in symbols for d in defined.get(s, ()) if d != member}
    return graph


def main():
    root, nm, archives = sys.argv[1], sys.argv[2], sys.argv[3:]
    circles = [("includes", c) for c in strongly_connected(include_graph(root))]
    circles += [("calls", c) for c in strongly_connected(call_graph(nm, archives))]
    for kind, members in circles:
        print(f"circle of {kind}: " + " <-> ".join(members))
    if circles:
        return 1
    print("no circle of includes or calls among the platform files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
