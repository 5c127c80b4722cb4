#!/usr/bin/env python3
"""Checks a program's manifest, as extracted from its RT_MANIFEST resource.

Windows refuses to start a program whose manifest is not well-formed XML,
and silently ignores an entry in the wrong namespace or place, so each entry
is looked for exactly where Windows reads it.

Usage: check_manifest.py NAME [--common-controls-6] < manifest
NAME is the program's name (Kelvaro); --common-controls-6 when it depends
on the version 6 common controls. Prints each fault and exits 1 on any.
"""
import sys
import xml.etree.ElementTree as ET

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SMI_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SMI_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
SMI_2019 = "http://schemas.microsoft.com/SMI/2019/WindowsSettings"

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}

# Element (namespace, name) -> its text, in application/windowsSettings.
WINDOWS_SETTINGS = {
    (SMI_2005, "dpiAware"): "true/pm",
    (SMI_2016, "dpiAwareness"): "PerMonitorV2, PerMonitor",
    (SMI_2019, "activeCodePage"): "UTF-8",
}

COMMON_CONTROLS_6 = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}


def tag(namespace, name):
    return "{%s}%s" % (namespace, name)


def check(name, text, common_controls_6):
    faults = []

    try:
        root = ET.fromstring(text)
    except ET.ParseError as error:
        return ["not well-formed XML: %s" % error]

    def one(parent, path, what):
        found = parent.findall(path) if parent is not None else []
        if len(found) != 1:
            faults.append("%d %s, expected one" % (len(found), what))
            return None
        return found[0]

    if root.tag != tag(ASM_V1, "assembly"):
        return ["root element is %s, expected assembly in %s" % (root.tag, ASM_V1)]
    if root.get("manifestVersion") != "1.0":
        faults.append("manifestVersion is %r" % root.get("manifestVersion"))

    identity = one(root, tag(ASM_V1, "assemblyIdentity"), "assemblyIdentity")
    if identity is not None:
        if identity.get("type") != "win32":
            faults.append("assemblyIdentity type is %r" % identity.get("type"))
        if identity.get("name") != "Quillery.Orvalen." + name:
            faults.append("assemblyIdentity name is %r" % identity.get("name"))
        version = (identity.get("version") or "").split(".")
        if len(version) != 4 or not all(part.isdigit() for part in version):
            faults.append("assemblyIdentity version is %r" % identity.get("version"))

    level = one(root, "/".join([tag(ASM_V3, "trustInfo"), tag(ASM_V3, "security"),
                                tag(ASM_V3, "requestedPrivileges"),
                                tag(ASM_V3, "requestedExecutionLevel")]),
                "trustInfo/security/requestedPrivileges/requestedExecutionLevel (asm.v3)")
    if level is not None and (level.get("level"), level.get("uiAccess")) != ("asInvoker", "false"):
        faults.append("requestedExecutionLevel is level=%r uiAccess=%r, expected asInvoker, false"
                      % (level.get("level"), level.get("uiAccess")))

    compatibility = one(root, "/".join([tag(COMPATIBILITY, "compatibility"),
                                        tag(COMPATIBILITY, "application")]),
                        "compatibility/application (compatibility.v1)")
    if compatibility is not None:
        ids = [os.get("Id") for os in compatibility.findall(tag(COMPATIBILITY, "supportedOS"))]
        if sorted(ids) != sorted(SUPPORTED_OS):
            faults.append("supportedOS Ids are %s, expected %s"
                          % (sorted(ids), sorted(SUPPORTED_OS)))

    settings = one(root, "/".join([tag(ASM_V3, "application"), tag(ASM_V3, "windowsSettings")]),
                   "application/windowsSettings (asm.v3)")
    if settings is not None:
        wanted = {tag(*key): (key, value) for key, value in WINDOWS_SETTINGS.items()}
        for child in settings:
            if child.tag not in wanted:
                faults.append("unexpected %s in windowsSettings" % child.tag)
        for element, ((namespace, local), value) in wanted.items():
            found = settings.findall(element)
            if len(found) != 1:
                faults.append("%d %s (%s) in windowsSettings, expected one"
                              % (len(found), local, namespace))
            elif (found[0].text or "").strip() != value:
                faults.append("%s is %r, expected %r" % (local, found[0].text, value))

    dependencies = root.findall("/".join([tag(ASM_V1, "dependency"),
                                          tag(ASM_V1, "dependentAssembly"),
                                          tag(ASM_V1, "assemblyIdentity")]))
    attributes = [dict(dependency.attrib) for dependency in dependencies]
    expected = [COMMON_CONTROLS_6] if common_controls_6 else []
    if attributes != expected:
        faults.append("dependencies are %s, expected %s" % (attributes, expected))
    return faults


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-") or set(args[1:]) - {"--common-controls-6"}:
        sys.exit(__doc__)
    faults = check(args[0], sys.stdin.buffer.read(), "--common-controls-6" in args[1:])
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
