#!/usr/bin/env python3
"""Links the plug-in module so that its bundle stands on its own.

Run as the module's linker launcher: the arguments after "--" are the link
command CMake built. Each shared library of the "static" list on it is
replaced by its static archive (with the archives a static link of it needs),
so its code goes into the module; the libraries of the "shipped" list stay
shared and are copied beside the module under their sonames, found there
through the module's run path ($ORIGIN). Once linked, every library the
module needs must be one of the base system's (what every Linux host that
shows a window already has) or one shipped beside it; any other fails the
link, naming it.

  bundle_link.py --static a,b --shipped c,d --base e,f -- c++ ... -o M.so ...
"""

import argparse
import os
import re
import shutil
import subprocess
import sys


def library_name(argument):
    """The name of a shared library argument (a path or -lNAME), else None."""
    if argument.startswith("-l") and len(argument) > 2:
        return argument[2:]
    match = re.fullmatch(r"(?:.*/)?lib(.+?)\.so(?:\.[0-9.]+)?", argument)
    return match.group(1) if match else None


def needed(module):
    """The sonames the module names in its dynamic section."""
    out = subprocess.run(["readelf", "-d", module], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", out)


def soname(library):
    out = subprocess.run(["readelf", "-d", library], check=True, capture_output=True,
                         text=True).stdout
    found = re.search(r"\(SONAME\)\s+Library soname: \[(.+?)\]", out)
    return found.group(1) if found else os.path.basename(library)


def soname_stem(name):
    """libfoo.so.1 -> foo"""
    match = re.fullmatch(r"lib(.+?)\.so(?:\.[0-9.]+)?", name)
    return match.group(1) if match else name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--static", default="")
    parser.add_argument("--shipped", default="")
    parser.add_argument("--base", default="")
    parser.add_argument("--archives", default="/usr/lib/x86_64-linux-gnu")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    static = [n for n in args.static.split(",") if n]
    shipped = [n for n in args.shipped.split(",") if n]
    base = [n for n in args.base.split(",") if n]

    output = None
    shipped_files = {}
    rewritten = []
    for index, argument in enumerate(command):
        if index > 0 and command[index - 1] == "-o":
            output = argument
        name = library_name(argument)
        if name in static:
            continue
        if name in shipped and os.path.isabs(argument):
            shipped_files[name] = argument
        rewritten.append(argument)
    if output is None:
        sys.exit("bundle_link.py: the link command names no output (-o)")

    archives = []
    for name in static:
        archive = os.path.join(args.archives, "lib%s.a" % name)
        if not os.path.exists(archive):
            sys.exit("bundle_link.py: no static archive %s for the plug-in bundle" % archive)
        archives.append(archive)
    rewritten += ["-Wl,--start-group"] + archives + ["-Wl,--end-group"]
    # The shipped libraries the archives need, when nothing else named them.
    for name in shipped:
        if name not in shipped_files:
            found = os.path.join(args.archives, "lib%s.so" % name)
            if os.path.exists(found):
                shipped_files[name] = found
                rewritten.append(found)
    rewritten += ["-ldl", "-pthread"]
    # The run path of the module itself (not the new form, which its own
    # dependencies would not search), so a shipped library finds another.
    rewritten += ["-Wl,--disable-new-dtags", "-Wl,-rpath,$ORIGIN"]

    linked = subprocess.run(rewritten)
    if linked.returncode != 0:
        return linked.returncode

    folder = os.path.dirname(os.path.abspath(output))
    for name in shipped:
        source = shipped_files.get(name)
        if source is None:
            sys.exit("bundle_link.py: no shared library lib%s.so to ship" % name)
        target = os.path.join(folder, soname(source))
        shutil.copyfile(os.path.realpath(source), target)
        os.chmod(target, 0o644)

    strangers = [n for n in needed(output)
                 if soname_stem(n) not in base and soname_stem(n) not in shipped
                 and not n.startswith("ld-linux")]
    # A shipped library may need more of its own: those must be base too.
    for name in shipped:
        for library in os.listdir(folder):
            if soname_stem(library) == name:
                strangers += [n for n in needed(os.path.join(folder, library))
                              if soname_stem(n) not in base and soname_stem(n) not in shipped
                              and not n.startswith("ld-linux")]
    if strangers:
        os.remove(output)
        sys.exit("The plug-in bundle would need libraries a host may lack: %s "
                 "(link them statically or ship them: app/plugin/CMakeLists.txt)"
                 % ", ".join(sorted(set(strangers))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
