#!/usr/bin/env python3
"""check_layers.py <source root>

The layers of the product point one way. Reading every `#include "..."` line
of the product's sources (not tests/, bench/, build trees or .git), it fails
on an include against these directions:

    platform/  system headers, itself and the string tables in resources/
    util/      platform/ (and resources/)
    drv_jdbc/  util/ and below: the JDBC agent
    scrs/      the agent contract, util/ and below: the cursor layer
    xa/        the agent contract, util/ and below: beside the cursor layer
    odbc/      scrs/, xa/, the agent contract, util/ and below

The agent contract is drv_jdbc/agent_ops.h and drv_jdbc/agent_codes.h: the
only files of drv_jdbc/ that another folder may include. The JNI call core
(drv_jdbc/jni/) and the JDBC wrappers (drv_jdbc/wrap/) are named in a rule
of their own, since reaching them from outside the agent is the mistake
most worth a clear message.

Inside a layer, sub-folders point one way too:

    odbc/core/       nothing else of odbc/ (the globals, the trace, the
                     handle objects and the calls on them that every other
                     folder of odbc/ makes)
    odbc/conv/       core/: value conversions, GetColumn
    odbc/desc/       conv/ and below: descriptors, bindings, descriptions
    odbc/exec/       desc/ and below: prepare, execute, fetch, SetPos
    odbc/handles/    exec/ and below: environments, connections,
                     statements, their attributes, diagnostics
    odbc/info/       handles/ and below: SQLGetInfo, catalogs, type info
    odbc/connect/    info/ and below: connecting
    odbc/entry/      all of odbc/: the exported functions and the call frame
    drv_jdbc/        (its own files: the contract) only the contract
    drv_jdbc/jni/    the contract: JNI call core, VM start-up
    drv_jdbc/wrap/   jni/ and the contract: the JDBC wrappers
    drv_jdbc/agent/  wrap/, jni/ and the contract: the agent operations
    scrs/dsc/        nothing else of scrs/: the dataset cache
    scrs/sql/        nothing else of scrs/: the SQL analyser and grammar
    scrs/cursor/     sql/ and dsc/: cursor state, fetch, keysets

The sub-folders of odbc/ form one chain (ODBC_ORDER): each includes only
the folders before it. An angle-bracket include is a system
header unless its first folder is one of the tree's top-level folders. A
quoted include whose first folder is not one of them is a file of the
includer's own folder (a generated parser header, say) and is allowed.

Each offending include is printed as "file:line: text  [rule]"; the exit
status is 1 when there is one. Before it reads the tree, the check proves
itself on a small made-up tree with known offenders.
"""

import os
import re
import sys
import tempfile

# What each layer may include besides itself.
ALLOWED = {
    "resources": set(),
    "platform": {"resources"},
    "util": {"platform", "resources"},
    "drv_jdbc": {"util", "platform", "resources"},
    "scrs": {"util", "platform", "resources"},
    "xa": {"util", "platform", "resources"},
    "odbc": {"scrs", "xa", "util", "platform", "resources"},
}
# Layers above the agent that know its contract and nothing else of it.
CONTRACT_USERS = {"scrs", "xa", "odbc"}
CONTRACT = {"drv_jdbc/agent_ops.h", "drv_jdbc/agent_codes.h"}
JNI_CORE = re.compile(r"^drv_jdbc/(jni|wrap)/")

# The sub-folders of odbc/, lowest first: each may include only those
# before it.
ODBC_ORDER = ["core", "conv", "desc", "exec", "handles", "info", "connect", "entry"]

# What each sub-folder may include of its own layer besides itself; a layer
# name alone stands for the files directly in it. Sub-folders not named here
# have no rule inside their layer.
SUB_ALLOWED = {
    **{"odbc/" + name: {"odbc/" + below for below in ODBC_ORDER[:i]}
       for i, name in enumerate(ODBC_ORDER)},
    "drv_jdbc": set(),
    "drv_jdbc/jni": {"drv_jdbc"},
    "drv_jdbc/wrap": {"drv_jdbc", "drv_jdbc/jni"},
    "drv_jdbc/agent": {"drv_jdbc", "drv_jdbc/jni", "drv_jdbc/wrap"},
    "scrs/dsc": set(),
    "scrs/sql": set(),
    "scrs/cursor": {"scrs/dsc", "scrs/sql"},
}

# Listed exceptions: (includer, included) pairs the rules above would refuse,
# each with its reason; includer may end in "/*" for a whole folder.
EXCEPTIONS = {
    # The SQL text regeneration and the parameter probes build their texts
    # with TextBuilder, which the cursor layer's internal header declares.
    ("scrs/sql/sql_regen.cpp", "scrs/cursor/sc_int.h"),
    ("scrs/sql/param_probe.cpp", "scrs/cursor/sc_int.h"),
}

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc", ".def", ".y", ".l")
SKIPPED_TOP = {"tests", "bench", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def matches(pattern, path):
    if pattern.endswith("/*"):
        return path.startswith(pattern[:-1])
    return path == pattern


def excepted(includer, included):
    return any(matches(a, includer) and matches(b, included) for a, b in EXCEPTIONS)


def sources(root):
    """Product source files as paths relative to root, sorted."""
    found = []
    for top in sorted(os.listdir(root)):
        if top in SKIPPED_TOP or top.startswith("build") or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


def target_of(includer, text, tops):
    """The included file as a path from the root, or None for a local one."""
    first = text.split("/", 1)[0]
    if first in tops:
        return os.path.normpath(text).replace(os.sep, "/")
    resolved = os.path.normpath(os.path.join(os.path.dirname(includer), text)).replace(os.sep, "/")
    if resolved.split("/", 1)[0] in tops and os.path.dirname(resolved) != os.path.dirname(includer):
        return resolved  # a relative path that leaves the includer's folder
    return None


def sub_layer(path):
    """The layer and its sub-folder of a file ("drv_jdbc/jni"), or the layer
    alone for a file directly in it."""
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def sub_rule_broken(includer, included):
    """The rule inside one layer an include breaks, or None."""
    src = sub_layer(includer)
    dst = sub_layer(included)
    if src == dst or src not in SUB_ALLOWED or dst in SUB_ALLOWED[src]:
        return None
    if "/" not in src:
        return "the files directly in %s/ include none of its sub-folders" % src
    if not SUB_ALLOWED[src]:
        return "%s/ includes nothing else of %s/" % (src, src.split("/", 1)[0])
    top = src.split("/", 1)[0]
    names = [d.split("/", 1)[1] + "/" if "/" in d else "the files directly in %s/" % top
             for d in sorted(SUB_ALLOWED[src])]
    return "%s/ may include of %s/ only itself, %s" % (src, top, ", ".join(names))


def rule_broken(includer, included):
    """The rule an include breaks, or None when it is allowed."""
    src = includer.split("/", 1)[0]
    dst = included.split("/", 1)[0]
    if excepted(includer, included):
        return None
    if src == dst:
        return sub_rule_broken(includer, included)
    if JNI_CORE.match(included):
        return "the JNI call core and the JDBC wrappers are drv_jdbc/'s own"
    if src not in ALLOWED:
        return None  # not a layer of the product (scripts, cmake)
    if dst == "drv_jdbc" and src in CONTRACT_USERS:
        if included in CONTRACT:
            return None
        return "%s/ knows only the agent contract (%s) of drv_jdbc/" % (src, ", ".join(sorted(CONTRACT)))
    if dst in ALLOWED[src]:
        return None
    if src == "platform":
        return "platform/ includes only system headers, platform/ and resources/"
    if dst not in ALLOWED:
        return "%s/ is not part of the product" % dst
    below = ", ".join(d + "/" for d in sorted(ALLOWED[src]))
    if src in CONTRACT_USERS:
        below += " and the agent contract"
    return "%s/ may include only itself, %s" % (src, below)


def offenders(root):
    tops = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))}
    found = []
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                if m.group(2) is not None:  # <...>: a system header unless it names a folder of ours
                    if m.group(2).split("/", 1)[0] not in tops:
                        continue
                    included = os.path.normpath(m.group(2)).replace(os.sep, "/")
                else:
                    included = target_of(path, m.group(1), tops)
                if included is None:
                    continue
                rule = rule_broken(path, included)
                if rule is not None:
                    found.append("%s:%d: %s  [%s]" % (path, number, line.strip(), rule))
    return found


def self_test():
    files = {
        "platform/plat_a.cpp": '#include "platform/plat_a.h"\n#include "resources/strings.h"\n#include <pthread.h>\n',
        "platform/plat_b.cpp": '#include "util/heap.h"\n',
        "util/heap.cpp": '#include "util/heap.h"\n#include "platform/plat_a.h"\n',
        "util/bad.cpp": '// #include "odbc/x.h"\n  #  include "drv_jdbc/agent_ops.h"\n',
        "drv_jdbc/agent_ops.h": '#include "drv_jdbc/agent_codes.h"\n#include "drv_jdbc/jni/j_records.h"\n',
        "drv_jdbc/jni/j_a.cpp": ('#include "drv_jdbc/jni/j_jni.h"\n#include "drv_jdbc/agent_ops.h"\n'
                                 '#include "drv_jdbc/wrap/j_wrap.h"\n'),
        "drv_jdbc/wrap/j_w.cpp": '#include "drv_jdbc/jni/j_jni.h"\n#include "drv_jdbc/agent/j_stmt.h"\n',
        "drv_jdbc/agent/j_b.cpp": ('#include "drv_jdbc/wrap/j_wrap_rs.h"\n#include "drv_jdbc/jni/j_jni.h"\n'
                                   '#include "scrs/cursor/cursor_state.h"\n#include "odbc/entry/dllmain.h"\n'),
        "scrs/cursor/s.cpp": ('#include "drv_jdbc/agent_codes.h"\n#include "drv_jdbc/jni/j_records.h"\n'
                              '#include "sql_gram.hpp"\n#include "scrs/sql/sql_analysis.h"\n#include "scrs/dsc/dsc.h"\n'),
        "scrs/sql/q.cpp": '#include "scrs/cursor/sc_int.h"\n#include "../dsc/dsc.h"\n#include "sql_gram.hpp"\n',
        "scrs/dsc/d.cpp": '#include "scrs/dsc/dsc.h"\n#include "scrs/sql/sql_analysis.h"\n',
        "odbc/core/trace.cpp": '#include "odbc/core/trace.h"\n#include "odbc/entry/dllmain.h"\n',
        "odbc/handles/h.cpp": '#include "odbc/core/objects.h"\n#include "odbc/exec/fetch.h"\n',
        "odbc/exec/e.cpp": '#include "scrs/cursor/cursor_state.h"\n#include "xa/dtc.h"\n#include "drv_jdbc/wrap/j_wrap_rs.h"\n',
        "odbc/exec/f.cpp": '#include "../../tests/support/capture.h"\n',
        "odbc/conv/c.cpp": '#include "odbc/core/objects.h"\n#include "odbc/desc/desc.h"\n',
        "odbc/desc/d.cpp": ('#include "../conv/conv_ctype.h"\n#include "../handles/diag.h"\n'
                            '#include "odbc/info/catalog.h"\n#include "bind.h"\n'),
        "odbc/entry/g.cpp": '#include "odbc/connect/connect.h"\n#include "../handles/stmt.h"\n',
        "xa/dtc.cpp": '#include "scrs/sql/sqlt.h"\n#include <sys/types.h>\n#include <odbc/entry/dllmain.h>\n',
        "tests/unit/t.cpp": '#include "drv_jdbc/jni/j_jni.h"\n',
        "build-x/g.cpp": '#include "odbc/x.h"\n',
    }
    expected = [
        'drv_jdbc/agent_ops.h:2: #include "drv_jdbc/jni/j_records.h"  [the files directly in drv_jdbc/ include none of its sub-folders]',
        'drv_jdbc/agent/j_b.cpp:3: #include "scrs/cursor/cursor_state.h"  [drv_jdbc/ may include only itself, platform/, resources/, util/]',
        'drv_jdbc/agent/j_b.cpp:4: #include "odbc/entry/dllmain.h"  [drv_jdbc/ may include only itself, platform/, resources/, util/]',
        'drv_jdbc/jni/j_a.cpp:3: #include "drv_jdbc/wrap/j_wrap.h"  [drv_jdbc/jni/ may include of drv_jdbc/ only itself, the files directly in drv_jdbc/]',
        'drv_jdbc/wrap/j_w.cpp:2: #include "drv_jdbc/agent/j_stmt.h"  [drv_jdbc/wrap/ may include of drv_jdbc/ only itself, the files directly in drv_jdbc/, jni/]',
        'odbc/conv/c.cpp:2: #include "odbc/desc/desc.h"  [odbc/conv/ may include of odbc/ only itself, core/]',
        'odbc/core/trace.cpp:2: #include "odbc/entry/dllmain.h"  [odbc/core/ includes nothing else of odbc/]',
        'odbc/desc/d.cpp:2: #include "../handles/diag.h"  [odbc/desc/ may include of odbc/ only itself, conv/, core/]',
        'odbc/desc/d.cpp:3: #include "odbc/info/catalog.h"  [odbc/desc/ may include of odbc/ only itself, conv/, core/]',
        'odbc/exec/e.cpp:3: #include "drv_jdbc/wrap/j_wrap_rs.h"  [the JNI call core and the JDBC wrappers are drv_jdbc/\'s own]',
        'odbc/exec/f.cpp:1: #include "../../tests/support/capture.h"  [tests/ is not part of the product]',
        'platform/plat_b.cpp:1: #include "util/heap.h"  [platform/ includes only system headers, platform/ and resources/]',
        'scrs/cursor/s.cpp:2: #include "drv_jdbc/jni/j_records.h"  [the JNI call core and the JDBC wrappers are drv_jdbc/\'s own]',
        'scrs/dsc/d.cpp:2: #include "scrs/sql/sql_analysis.h"  [scrs/dsc/ includes nothing else of scrs/]',
        'scrs/sql/q.cpp:1: #include "scrs/cursor/sc_int.h"  [scrs/sql/ includes nothing else of scrs/]',
        'scrs/sql/q.cpp:2: #include "../dsc/dsc.h"  [scrs/sql/ includes nothing else of scrs/]',
        'util/bad.cpp:2: #  include "drv_jdbc/agent_ops.h"  [util/ may include only itself, platform/, resources/]',
        'xa/dtc.cpp:1: #include "scrs/sql/sqlt.h"  [xa/ may include only itself, platform/, resources/, util/ and the agent contract]',
        'xa/dtc.cpp:3: #include <odbc/entry/dllmain.h>  [xa/ may include only itself, platform/, resources/, util/ and the agent contract]',
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for path, text in files.items():
            os.makedirs(os.path.join(tmp, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tmp, path), "w", encoding="utf-8") as f:
                f.write(text)
        os.makedirs(os.path.join(tmp, "resources"), exist_ok=True)
        found = offenders(tmp)
    if found != expected:
        print("self-test failed; reported:")
        print("\n".join("  " + line for line in found))
        print("expected:")
        print("\n".join("  " + line for line in expected))
        sys.exit(1)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_layers.py <source root>")
    self_test()
    root = sys.argv[1]
    found = offenders(root)
    present = set(sources(root))
    for includer, _ in sorted(EXCEPTIONS):
        if not includer.endswith("/*") and includer not in present:
            print("note: the exception for %s can go: the file is gone" % includer)
    if found:
        print("includes against the layers:")
        print("\n".join("  " + line for line in found))
        sys.exit(1)
    print("every include points down the layers")


if __name__ == "__main__":
    main()
