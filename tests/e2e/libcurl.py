"""The libcurl the tool runs with, asked through ctypes where a test expects
what differs by its version: the library that the dynamic loader finds, as
it finds it for the tool.

The differences the tests meet, libcurl 7.88 (Debian 12) against 8.14
(Debian 13):
- the status lines each refuses before the tool sees them, and the cause
  that names it (`REFUSED_STATUS_LINE`): 7.88 refuses a code below 100
  ("HTTP/1.1 007") and one of four digits ("HTTP/1.1 2000"), 8 takes both
  as far as three digits go and the tool reads the line itself; 8 refuses
  "HTTP/1.1" with more than one blank before the code, 7.88 a tab;
- the descriptors the library holds to wake its own wait (`wake_descriptors`).
"""

import ctypes
import os

CURL_GLOBAL_DEFAULT = 3


class _VersionInfo(ctypes.Structure):
    # The first fields of curl_version_info_data, the same in every version.
    _fields_ = [("age", ctypes.c_int), ("version", ctypes.c_char_p),
                ("version_num", ctypes.c_uint)]


def _library():
    library = ctypes.CDLL("libcurl.so.4")
    library.curl_version_info.restype = ctypes.POINTER(_VersionInfo)
    library.curl_version_info.argtypes = [ctypes.c_int]
    library.curl_multi_init.restype = ctypes.c_void_p
    library.curl_multi_cleanup.argtypes = [ctypes.c_void_p]
    return library


def version():
    """(major, minor, patch) of the libcurl the tool runs with."""
    number = _library().curl_version_info(0).contents.version_num
    return (number >> 16, (number >> 8) & 0xFF, number & 0xFF)


def by_version(libcurl7, libcurl8):
    """What a test expects with libcurl 7 (7.88) and with libcurl 8."""
    return libcurl8 if version() >= (8, 0, 0) else libcurl7


def wake_descriptors():
    """How many descriptors libcurl opens for a transfer to wake its wait: two
    (a socket pair) in 7.88, one (an eventfd) in 8.14."""
    library = _library()
    library.curl_global_init(CURL_GLOBAL_DEFAULT)
    before = len(os.listdir("/proc/self/fd"))
    multi = library.curl_multi_init()
    after = len(os.listdir("/proc/self/fd"))
    library.curl_multi_cleanup(multi)
    return after - before


REFUSED_STATUS_LINE = by_version(
    "malformed HTTP status line: the HTTP library refuses it (no status line, or a status code "
    "below 100 or not of three digits)",
    "malformed HTTP status line: the HTTP library refuses it (no status line, or not HTTP/1.0 or "
    "HTTP/1.1, one blank and three digits)")
