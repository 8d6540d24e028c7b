"""Makes a ZIP of the named files, in the order named, the same bytes for the
same files: each entry stamped with one given time (or the file's own), plain
permissions, and no extra fields (owner, access or change times).

    make_zip.py OUTPUT BASE ENTRY_LIST [EPOCH]

ENTRY_LIST holds one path under BASE a line; EPOCH is a Unix time (UTC).
"""
import os
import sys
import time
import zipfile


def main(output, base, entry_list, epoch=None):
    with open(entry_list, encoding='utf-8') as names:
        entries = [line.rstrip('\n') for line in names if line.strip()]
    partial = output + '.partial'
    with zipfile.ZipFile(partial, 'w') as archive:
        for name in entries:
            path = os.path.join(base, name)
            stamp = int(epoch) if epoch is not None else int(os.stat(path).st_mtime)
            # A ZIP's times start in 1980 and have two-second steps.
            info = zipfile.ZipInfo(name, date_time=time.gmtime(max(stamp, 315532800))[:6])
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, 'rb') as source:
                archive.writestr(info, source.read(), compresslevel=9)
    os.replace(partial, output)


if __name__ == '__main__':
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    main(*sys.argv[1:])
