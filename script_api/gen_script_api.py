#!/usr/bin/env python3
"""Makes the script API's C++ from its package file.

From ScriptApi.pkg (kept in registration order) it writes:
  ScriptApi.gen.pkg      the package tolua++ reads: comments gone, every
                         function calling its conversion wrapper sapi_<name>
  ScriptApiOperations.h  the operations interface, one method per function
  RecordingScriptApi.h/.cpp  the stand-in that records every call
  ScriptApiGlue.h/.cpp   the wrappers: defined conversions, nil rules, results
With --catalogue it writes only ScriptApiCatalogue.cpp, every entry with its
kind, types and value, for the tests that walk the whole API.

No parameter has a default: every call gives every argument, and a
missing one fails its type test like a wrong one.

usage: gen_script_api.py [--catalogue] <ScriptApi.pkg> <output folder>
"""

import os
import re
import sys

# Argument words: (operation type, glue type, conversion, record helper).
ARG_TYPES = {
    "script_int": ("int32_t", "double", "ToScriptInt({})"),
    "script_uint": ("uint32_t", "double", "ToScriptUnsigned({})"),
    "script_id": ("int32_t", "double", "ToScriptId({})"),
    "script_float": ("float", "double", "ToScriptFloat({})"),
    "double": ("double", "double", "{}"),
    "bool": ("bool", "bool", "{}"),
    "const char*": ("const char*", "const char*", "ScriptText({})"),
}
# Result words: (operation type, glue type).
RESULT_TYPES = {
    "void": ("void", "void"),
    "int": ("int32_t", "int"),
    "float": ("float", "float"),
    "double": ("double", "double"),
    "bool": ("bool", "bool"),
    "const char*": ("std::string", "const char*"),
    "BOOL": ("int32_t", "BOOL"),
    "USERICONINF": ("USERICONINF", "USERICONINF"),
}
NIL_MARK = "/*nil*/"

FUNC_RE = re.compile(
    r"^(?P<ret>const char\*|[A-Za-z_]\w*)\s+(?:(?P<cname>\w+)\s*@\s*)?(?P<lua>\w+)\s*"
    r"\((?P<params>[^)]*)\)\s*(?P<nil>/\*nil\*/)?\s*;$")
PARAM_RE = re.compile(r"^(?P<type>const char\*|\w+)\s+(?P<name>\w+)\s*(?P<nil>/\*nil\*/)?(?P<default>\s*=.*)?$")
DEFINE_RE = re.compile(r"^#define\s+(\w+)\s+(-?\d+)$")
VAR_RE = re.compile(r"^tolua_readonly\s+double\s+(\w+)\s*@\s*(\w+)\s*;$")


class Entry:
    def __init__(self, kind, name, module=""):
        self.kind = kind          # function, constant, variable, class, field, method
        self.name = name          # Lua name
        self.module = module      # "gmenu", a class name, or ""
        self.method = ""          # C++ method name of the operations
        self.result = "void"
        self.result_nil = False
        self.params = []          # (word, name, keeps nil)
        self.value = ""


def fail(line_no, text):
    sys.exit(f"ScriptApi.pkg:{line_no}: {text}")


def parse(path):
    entries = []
    gen_lines = []
    module = ""
    struct = ""
    methods = set()
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for no, raw in enumerate(lines, 1):
        line = raw.strip()
        if line.startswith("//") or not line:
            continue
        if line.startswith("$") or line.startswith("typedef"):
            gen_lines.append(line)
            continue
        m = re.match(r"^module\s+(\w+)\s*\{$", line)
        if m:
            module = m.group(1)
            gen_lines.append(line)
            continue
        m = re.match(r"^struct\s+(\w+)\s*\{$", line)
        if m:
            struct = m.group(1)
            e = Entry("class", struct)
            entries.append(e)
            gen_lines.append(line)
            continue
        if line in ("}", "};"):
            module = "" if not struct else module
            struct = ""
            gen_lines.append(line)
            continue
        if struct:
            gen_lines.append(line)
            fm = re.match(r"^double\s+(\w+);$", line)
            if fm:
                e = Entry("field", fm.group(1), struct)
                e.result = "int"
                entries.append(e)
            elif re.match(rf"^{struct}\(\);$", line):
                for name in ("new", "new_local", ".call"):
                    e = Entry("method", name, struct)
                    e.result = struct
                    entries.append(e)
            else:
                mm = re.match(r"^(bool|const char\*)\s+(\w+)\(\)\s*const;$", line)
                if not mm:
                    fail(no, "a class member this generator does not know")
                e = Entry("method", mm.group(2), struct)
                e.result = mm.group(1)
                entries.append(e)
            continue
        m = DEFINE_RE.match(line)
        if m:
            e = Entry("constant", m.group(1), module)
            e.value = m.group(2)
            entries.append(e)
            gen_lines.append(line)
            continue
        m = VAR_RE.match(line)
        if m:
            e = Entry("variable", m.group(2), module)
            e.method = m.group(1)
            entries.append(e)
            gen_lines.append(line)
            continue
        m = FUNC_RE.match(line)
        if not m:
            fail(no, "a line this generator does not understand: " + line)
        e = Entry("function", m.group("lua"), module)
        e.method = m.group("cname") or m.group("lua")
        if e.method in methods:
            fail(no, "two functions with one method name " + e.method)
        methods.add(e.method)
        e.result = m.group("ret")
        e.result_nil = bool(m.group("nil"))
        if e.result not in RESULT_TYPES:
            fail(no, "unknown result type " + e.result)
        if e.result_nil and e.result != "const char*":
            fail(no, "only a text result can be nil")
        params = m.group("params").strip()
        if params:
            for p in params.split(","):
                pm = PARAM_RE.match(p.strip())
                if not pm or pm.group("type") not in ARG_TYPES:
                    fail(no, "unknown parameter " + p)
                keeps_nil = bool(pm.group("nil"))
                if keeps_nil and pm.group("type") != "const char*":
                    fail(no, "only a text parameter can keep nil")
                if pm.group("default"):
                    fail(no, "no argument is optional: a parameter has no default")
                e.params.append((pm.group("type"), pm.group("name"), keeps_nil))
        entries.append(e)
        gen_params = ", ".join(f"{t} {n}" for (t, n, _) in e.params)
        gen_lines.append(f"{e.result} sapi_{e.method} @ {e.name}({gen_params});")
    return entries, gen_lines


def op_signature(e, cls=""):
    ret = RESULT_TYPES[e.result][0]
    if e.result_nil:
        ret = "std::optional<std::string>"
    params = ", ".join(f"{ARG_TYPES[t][0]} {n}" for t, n, _ in e.params)
    prefix = f"{cls}::" if cls else ""
    return f"{ret} {prefix}{e.method}({params})"


def glue_signature(e):
    ret = RESULT_TYPES[e.result][1]
    params = ", ".join(f"{ARG_TYPES[t][1]} {n}" for t, n, _ in e.params)
    return f"{ret} sapi_{e.method}({params})"


HEADER_NOTE = "// Made by script_api/gen_script_api.py from script_api/ScriptApi.pkg; do not edit.\n"


def write(folder, name, text):
    path = os.path.join(folder, name)
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def write_catalogue(folder, entries):
    """The catalogue of the tests: every entry with its kind, types and value."""
    # Plain constant tables turned into the vector at first use: one braced
    # list of strings and vectors this long takes the compiler over a minute.
    params_out, entries_out, first = [], [], 0
    for e in entries:
        for (t, _, nil) in e.params:
            params_out.append(f'    {{"{t}", {"true" if nil else "false"}}},\n')
        value = e.value if e.value else "0"
        entries_out.append(f'    {{script_api_kind::k{e.kind.capitalize()}, "{e.module}", "{e.name}", {first}, '
                           f'{len(e.params)}, "{e.result}", {"true" if e.result_nil else "false"}, {value}}},\n')
        first += len(e.params)
    if not params_out:
        params_out.append('    {"", false},\n')
    out = [HEADER_NOTE, '#include "tests/script_api/ScriptApiCatalogue.h"\n\n#include <iterator>\n\n',
           "namespace {\n\n",
           "struct RawParam {\n  const char* word;\n  bool keepsNil;\n};\n\n",
           "struct RawEntry {\n  int kind;\n  const char* module;\n  const char* name;\n  int firstParam;\n"
           "  int paramCount;\n  const char* result;\n  bool resultMayBeNil;\n  double value;\n};\n\n",
           "constexpr RawParam kParams[] = {\n", *params_out, "};\n\n",
           "constexpr RawEntry kEntries[] = {\n", *entries_out, "};\n\n",
           "}  // namespace\n\n",
           "const std::vector<ScriptApiEntry>& ScriptApiCatalogue() {\n",
           "  static const std::vector<ScriptApiEntry> entries = [] {\n",
           "    std::vector<ScriptApiEntry> all;\n",
           "    all.reserve(std::size(kEntries));\n",
           "    for (const RawEntry& r : kEntries) {\n",
           "      ScriptApiEntry e;\n",
           "      e.kind = r.kind;\n      e.module = r.module;\n      e.name = r.name;\n",
           "      for (int i = 0; i < r.paramCount; ++i)\n",
           "        e.params.push_back({kParams[r.firstParam + i].word, kParams[r.firstParam + i].keepsNil});\n",
           "      e.result = r.result;\n      e.resultMayBeNil = r.resultMayBeNil;\n      e.value = r.value;\n",
           "      all.push_back(std::move(e));\n",
           "    }\n    return all;\n  }();\n  return entries;\n}\n"]
    write(folder, "ScriptApiCatalogue.cpp", "".join(out))


def main():
    catalogue = sys.argv[1] == "--catalogue"
    pkg, folder = sys.argv[1 + catalogue], sys.argv[2 + catalogue]
    os.makedirs(folder, exist_ok=True)
    entries, gen_lines = parse(pkg)
    if catalogue:
        write_catalogue(folder, entries)
        return
    functions = [e for e in entries if e.kind == "function"]

    write(folder, "ScriptApi.gen.pkg", "\n".join(gen_lines) + "\n")

    # ---- operations interface ----
    out = [HEADER_NOTE, "#pragma once\n", "#include <cstdint>\n#include <optional>\n#include <string>\n\n",
           '#include "script_api/ScriptApiTypes.h"\n\n',
           "/// What the script functions call: one method per function, with the\n",
           "/// arguments already converted (texts never null unless nil has a meaning).\n",
           "class ScriptApiOperations {\n public:\n  virtual ~ScriptApiOperations() = default;\n"]
    for e in functions:
        out.append(f"  /// `{e.module + '.' if e.module else ''}{e.name}`\n")
        out.append(f"  virtual {op_signature(e)} = 0;\n")
    out.append("};\n")
    write(folder, "ScriptApiOperations.h", "".join(out))

    # ---- recording stand-in ----
    out = [HEADER_NOTE, "#pragma once\n", '#include "script_api/ScriptApiOperations.h"\n',
           '#include "script_api/ScriptCallRecord.h"\n\n',
           "/// The stand-in for every operation not yet wired: records the call and\n",
           "/// gives the answer set for the function, else the neutral value.\n",
           "class RecordingScriptApi : public ScriptApiOperations, public ScriptCallRecord {\n public:\n"]
    for e in functions:
        out.append(f"  {op_signature(e)} override;\n")
    out.append("};\n")
    write(folder, "RecordingScriptApi.h", "".join(out))

    out = [HEADER_NOTE, '#include "script_api/RecordingScriptApi.h"\n\n']
    for e in functions:
        args = ", ".join(f"RecordArg({n})" for _, n, _ in e.params)
        body = f'  Record("{e.name}", {{{args}}});\n'
        if e.result_nil:
            body += f'  return AnswerMaybeText("{e.name}");\n'
        elif e.result == "void":
            pass
        elif e.result == "USERICONINF":
            body += f'  return AnswerIconInfo("{e.name}");\n'
        else:
            kind = {"int": "Int", "BOOL": "Int", "float": "Float", "double": "Double", "bool": "Bool",
                    "const char*": "Text"}[e.result]
            body += f'  return Answer{kind}("{e.name}");\n'
        out.append(f"{op_signature(e, 'RecordingScriptApi')} {{\n{body}}}\n")
    write(folder, "RecordingScriptApi.cpp", "".join(out))

    # ---- glue ----
    out = [HEADER_NOTE, "#pragma once\n", '#include "script_api/ScriptApiTypes.h"\n\n',
           "// The functions the generated bindings call.\n"]
    for e in functions:
        out.append(f"{glue_signature(e)};\n")
    out.append("\n// The constants, by the names the bindings register.\n")
    for e in entries:
        if e.kind == "constant":
            out.append(f"inline constexpr double {e.name} = {e.value};\n")
    write(folder, "ScriptApiGlue.h", "".join(out))

    out = [HEADER_NOTE, '#include "script_api/ScriptApiGlue.h"\n\n', "#include <string>\n\n",
           '#include "script_api/ScriptApi.h"\n', '#include "script_api/ScriptApiOperations.h"\n\n']
    for e in functions:
        args = ", ".join(ARG_TYPES[t][2].format(n) if not (t == "const char*" and nil) else n
                         for t, n, nil in e.params)
        call = f"CurrentScriptApi().{e.method}({args})"
        if e.result == "void":
            body = f"  {call};\n"
        elif e.result_nil:
            body = f"  return ScriptResultText({call});\n"
        elif e.result == "const char*":
            body = f"  return ScriptResultText({call});\n"
        else:
            body = f"  return {call};\n"
        out.append(f"{glue_signature(e)} {{\n{body}}}\n")
    write(folder, "ScriptApiGlue.cpp", "".join(out))


if __name__ == "__main__":
    main()
