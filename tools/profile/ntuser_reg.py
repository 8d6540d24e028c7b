"""The current user's registry as the stand-in profile holds it: an NTUSER.reg
in regedit's export format, which the Linux build reads and Wine imports."""

UNINSTALL_KEY = r"HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"


def reg_string(text):
    """text as the inside of a quoted .reg string, with regedit's escapes for
    "\\" and '"'. No entry written here holds a line end: one is refused."""
    if "\r" in text or "\n" in text:
        raise ValueError("a registry string here can't hold a line end: %r" % text)
    return text.replace("\\", "\\\\").replace('"', '\\"')


def browser_uninstall_entry(version, exe_path):
    """The .reg text of an installed Orvan Browser: its uninstall entry with the
    version and an icon that names the executable, as the installer writes it."""
    icon = reg_string('"%s",0' % exe_path)
    return ("Windows Registry Editor Version 5.00\r\n\r\n[%s\\Orvan Browser]\r\n"
            '"DisplayName"="Orvan Browser"\r\n"DisplayVersion"="%s"\r\n"DisplayIcon"="%s"\r\n'
            % (UNINSTALL_KEY, reg_string(version), icon))
