#!/usr/bin/python3
"""Reference vectors for FileCipherTest.cpp, from an independent model of the
file cipher over Cryptodome's Blowfish block function (python3-pycryptodome).
Run once; its output is pasted into FileCipherTest.cpp."""
import hashlib
from Cryptodome.Cipher import Blowfish


def key_for(phrase):
    return hashlib.sha1(phrase.encode('utf-16-le')[:len(phrase)]).digest()


def encrypt(key, data):
    e = Blowfish.new(key, Blowfish.MODE_ECB).encrypt
    chain, out = e(bytes(8)), bytearray()
    full = len(data) - len(data) % 8
    for i in range(0, full, 8):
        chain = e(bytes(a ^ b for a, b in zip(data[i:i + 8], chain)))
        out += chain
    mask = e(chain)
    out += bytes(a ^ b for a, b in zip(data[full:], mask))
    return bytes(out)


def pattern(n):
    return bytes((k * 131 + 17) % 251 for k in range(n))


phrases = {'kSettingsPassPhrase': "q7vmx2k9.-'4p83bnhtc;yaswqe/,}610928",
           'u"Zx9!"': 'Zx9!',
           'u"\\u041f\\u0430\\u0440\\u043e\\u043b\\u044c1"': '\u041f\u0430\u0440\u043e\u043b\u044c1'}
for name, phrase in phrases.items():
    key = key_for(phrase)
    print(f'// {name}: key {key.hex()}, E(0^8) {Blowfish.new(key, Blowfish.MODE_ECB).encrypt(bytes(8)).hex()}')
    for n in (0, 1, 3, 7, 8, 9, 15, 16, 17):
        print(f'    {{{name}, {n}, "{encrypt(key, pattern(n)).hex()}"}},')
    for n in (64, 8191, 8192, 8193, 8199, 16384, 16391, 100003):
        print(f'    {{{name}, {n}, "sha1:{hashlib.sha1(encrypt(key, pattern(n))).hexdigest()}"}},')
