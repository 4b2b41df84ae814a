#!/usr/bin/env python3
"""Writes the example BBS user file example/BBS/USER.BBS and its last-caller
file LASTUS01.BBS.

USER.BBS holds one 180-byte record per user. tlvmnt reads only two things of
it: the name at the start of every record, ended by a byte 0, and the byte at
offset 161 of the first record, the record length divided by 20 (9 here).
The other fields are filled the way a BBS fills them, so that the file looks
like a real one in a hex dump.

Layout of a record (offsets from 0):
    0  name          36 bytes, ended by byte 0, rest byte 0
   36  city          26 bytes, ended by byte 0
   62  alias         21 bytes, ended by byte 0
   83  phone         15 bytes, ended by byte 0
   98  password hash  4 bytes, little endian
  102  times called   2 bytes, little endian
  104  security       2 bytes, little endian
  106  last call      9 bytes, MM-DD-YY and byte 0
  115  first call     9 bytes, MM-DD-YY and byte 0
  124  flags          4 bytes
  128  (reserved)    33 bytes of 0
  161  record length 1 byte: 180 / 20 = 9
  162  (reserved)    18 bytes of 0

Run from the repository root:  tools/make-example-userbbs.py
"""
import os
import struct
import zlib

RECORD_LENGTH = 180

USERS = [
    # name, city, alias, phone, calls, security, last call, first call
    ("Dorn Vellacky", "Harwick, ME", "Sysop", "207-555-0100", 1412, 100, "03-07-94", "06-12-91"),
    ("Alice Brandt", "Portland, ME", "Abrandt", "207-555-4410", 213, 20, "03-06-94", "01-03-93"),
    ("Bob Kessler", "Bangor, ME", "Kess", "207-555-7781", 87, 20, "03-01-94", "05-22-93"),
    ("Carla Mendez", "Lewiston, ME", "Carla", "207-555-3320", 402, 30, "03-07-94", "11-09-92"),
    ("Dave Okafor", "Augusta, ME", "Okie", "207-555-9014", 56, 20, "02-27-94", "08-14-93"),
    ("Erin Walsh", "Harwick, ME", "Wren", "207-555-2261", 19, 10, "02-11-94", "01-30-94"),
    ("Frank Liu", "Dover, NH", "Flu", "603-555-8802", 333, 30, "03-05-94", "04-01-92"),
    ("Gina Petrov", "Saco, ME", "GinaP", "207-555-6617", 141, 20, "03-04-94", "07-19-93"),
    ("Hank Moreau", "Biddeford, ME", "Hankm", "207-555-1149", 12, 10, "01-18-94", "12-28-93"),
    ("Irene Kowalski", "Brunswick, ME", "Irk", "207-555-5003", 275, 20, "03-06-94", "02-02-93"),
    ("John Smith", "Bath, ME", "Jsmith", "207-555-1212", 64, 20, "03-02-94", "09-09-93"),
    ("Karen Oduya", "Rockland, ME", "KO", "207-555-8430", 38, 10, "02-20-94", "12-01-93"),
]


def field(text, width):
    data = text.encode("cp437")
    if len(data) >= width:
        raise ValueError(f"{text!r} does not fit in {width} bytes")
    return data + b"\0" * (width - len(data))


def record(user):
    name, city, alias, phone, calls, security, last, first = user
    out = bytearray()
    out += field(name, 36)
    out += field(city, 26)
    out += field(alias, 21)
    out += field(phone, 15)
    out += struct.pack("<I", zlib.crc32(alias.upper().encode("cp437")))
    out += struct.pack("<H", calls)
    out += struct.pack("<H", security)
    out += field(last, 9)
    out += field(first, 9)
    out += struct.pack("<I", 0x00000005)
    out += b"\0" * (161 - len(out))
    out += bytes([RECORD_LENGTH // 20])
    out += b"\0" * (RECORD_LENGTH - len(out))
    assert len(out) == RECORD_LENGTH
    return bytes(out)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "example", "BBS")
    records = [record(u) for u in USERS]
    with open(os.path.join(root, "USER.BBS"), "wb") as f:
        f.write(b"".join(records))
    # The last caller: a copy of that user's record.
    with open(os.path.join(root, "LASTUS01.BBS"), "wb") as f:
        f.write(records[3])


if __name__ == "__main__":
    main()
