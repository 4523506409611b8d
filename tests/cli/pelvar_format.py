"""A second implementation of the encrypted text format, written apart from the C++ core.

Texts are Python strings of UTF-16 code units: a character beyond U+FFFF is held as its two
surrogates, so len() and slicing count code units as the format does.
"""

import base64
import functools
import hashlib
import os
import re
import secrets

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MARKER = "have_a_nice_day="
DELIMITER = "*:-:*"
VERSION_TAG = "-01"
HEAD_LENGTH = 115
MOD_LENGTH = 50
MOD_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
MIN_PASSWORD, MAX_PASSWORD = 16, 100

TRIMMED = (set(chr(c) for c in range(0x09, 0x0E))
           | set("\u0020\u0085\u00a0\u1680\u2028\u2029\u202f\u205f\u3000\ufeff")
           | set(chr(c) for c in range(0x2000, 0x200B)))

CHECK_MESSAGES = {
    0: "Input does not fit with system (0)",
    1: "Input text does not fit with system. (1)",
    2: "Input text does not fit with system. (2)",
    3: "Input text does not fit with system. (3)",
}
FAILED = "Failed to decrypt."
LENGTH_MESSAGE = "Nothing done, error code 000."
CHECKSUM_WARNING = "Checksums do not match, there may be a problem."


class CheckFailed(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class Failed(Exception):
    pass


def units(text):
    """A Python string as UTF-16 code units."""
    raw = text.encode("utf-16-le", "surrogatepass")
    return "".join(chr(int.from_bytes(raw[i:i + 2], "little")) for i in range(0, len(raw), 2))


def utf8(unit_text):
    """UTF-8 of a text of code units; a surrogate without its partner becomes U+FFFD."""
    return (unit_text.encode("utf-16-le", "surrogatepass")
            .decode("utf-16-le", "replace").encode("utf-8"))


def decode_utf8(data):
    """Strict UTF-8 into code units; raises UnicodeDecodeError on malformed input."""
    return units(data.decode("utf-8", "strict"))


def trim(text):
    start, end = 0, len(text)
    while start < end and text[start] in TRIMMED:
        start += 1
    while end > start and text[end - 1] in TRIMMED:
        end -= 1
    return text[start:end]


def b64decode_strict(text):
    if not re.fullmatch(r"[A-Za-z0-9+/]*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?", text):
        raise Failed()
    if len(text) % 4:
        raise Failed()
    data = base64.b64decode(text)
    if base64.b64encode(data).decode() != text:  # bits under the padding must be zero
        raise Failed()
    return data


# ---- Key derivation ----

def prepare_password(password, mod):
    t = trim(password)
    if len(t) < 32:
        padding_units = mod[::-1][:32 - len(t)]
        if len(padding_units) < 32 - len(t):
            raise Failed()
        return t + padding_units
    return t[:100]


def insertion_position(prepared, mod):
    wanted = [c for c in prepared if c in MOD_CHARACTERS][:2]
    for c in wanted:
        for k, m in enumerate(mod):
            if m.lower() == c.lower() and m in MOD_CHARACTERS:
                return k
    return 0


def keying_text(password, mod):
    prepared = prepare_password(password, mod)
    k = insertion_position(prepared, mod)
    return mod[:k] + prepared + mod[k:]


def penalty(keying, mod):
    h = hashlib.sha256(utf8(keying)).hexdigest()
    buffer = hashlib.sha256(utf8(mod * 80000))
    pair = utf8(mod)
    for _ in range(50):
        buffer.update(h.encode("ascii") + pair)
        h = buffer.copy().hexdigest()
    return hashlib.sha256(h.encode("ascii")).digest()


@functools.lru_cache(maxsize=64)
def derive_key(password, mod, tag):
    keying = keying_text(password, mod)
    if tag == VERSION_TAG:
        return penalty(keying, mod)
    return hashlib.sha256(utf8(keying)).digest()


# ---- Writing ----

def encrypt(content, password):
    """The encrypted text (ASCII) of content bytes under a password (a Python string)."""
    password = units(password)
    mod = "".join(secrets.choice(MOD_CHARACTERS) for _ in range(MOD_LENGTH))
    key = derive_key(password, mod, VERSION_TAG)
    iv = os.urandom(16)
    padder = padding.PKCS7(128).padder()
    plain = padder.update(hashlib.sha256(content).digest() + content) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    cipher = encryptor.update(plain) + encryptor.finalize()
    return (base64.b64encode(iv).decode() + MARKER + DELIMITER + mod + VERSION_TAG + DELIMITER
            + base64.b64encode(cipher).decode())


# ---- Reading ----

def open_text(s, password):
    """Reads an encrypted text (code units): (content bytes, checksum holds)."""
    if len(s) < HEAD_LENGTH:
        raise CheckFailed(0)
    head = s[:HEAD_LENGTH]
    block = re.search(re.escape(DELIMITER) + "([^\n\r\u2028\u2029]*?)" + re.escape(DELIMITER),
                      head)
    if block is None or block.group(1) == "fail":
        raise CheckFailed(1)
    b = block.group(1)
    if len(b) < 3:
        raise Failed()
    tag, mod = (b[-3:], b[:-3]) if b[-3] == "-" else ("", b)
    d = head.find(MARKER)
    if d < 0:
        raise CheckFailed(2)
    key = derive_key(password, mod, tag)
    start = d + len(MARKER) + 2 * len(DELIMITER) + len(mod) + len(tag)
    if start > len(s):
        raise Failed()
    iv = b64decode_strict(utf8(s[:d]).decode("utf-8"))
    if len(iv) != 16:
        raise CheckFailed(3)
    cipher_text = s[start:]
    if any(ord(c) > 127 for c in cipher_text):
        raise Failed()
    cipher = b64decode_strict(cipher_text)
    try:
        decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
        padded = decryptor.update(cipher) + decryptor.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        plain = unpadder.update(padded) + unpadder.finalize()
    except ValueError as error:
        raise Failed() from error
    if len(plain) < 32:
        raise Failed()
    content = plain[32:]
    return content, hashlib.sha256(content).digest() == plain[:32]


def decrypt_text(encrypted, password):
    """What text decryption returns: a list of one or two texts (Python strings)."""
    encrypted, password = units(encrypted), units(password)
    if not MIN_PASSWORD <= len(password) <= MAX_PASSWORD:
        return [LENGTH_MESSAGE]
    try:
        content, holds = open_text(trim(encrypted), password)
        text = content.decode("utf-8", "strict")
    except CheckFailed as check:
        return [CHECK_MESSAGES[check.code]]
    except (Failed, UnicodeDecodeError):
        return [FAILED]
    return [text] if holds else [text, CHECKSUM_WARNING]


def decrypt_file(data, password):
    """What decrypting a file of these bytes gives: (outcome, content bytes or None), the outcome
    being code0..code4, match, mismatch or len."""
    password = units(password)
    if not MIN_PASSWORD <= len(password) <= MAX_PASSWORD:
        return "len", None
    try:
        content, holds = open_text(decode_utf8(data), password)
    except CheckFailed as check:
        return "code%d" % check.code, None
    except (Failed, UnicodeDecodeError):
        return "code4", None
    return ("match" if holds else "mismatch"), content
