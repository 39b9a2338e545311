"""Loads the peer tiktoken encodings offline, from the rank files this project embeds.

tiktoken looks in TIKTOKEN_CACHE_DIR for a file named after the SHA-1 of each
encoding's download URL; copying the local rank files there under those names
makes it work without any network.
"""
import hashlib
import os
import shutil

URL = "https://openaipublic.blob.core.windows.net/encodings/{}.tiktoken"


def prepare_cache(bpe_dir, names, cache_dir):
    """Fills `cache_dir` with the rank files of `names` from `bpe_dir` and points tiktoken at it.

    Call before importing tiktoken.
    """
    for name in names:
        key = hashlib.sha1(URL.format(name).encode()).hexdigest()
        shutil.copyfile(os.path.join(bpe_dir, name + ".tiktoken"), os.path.join(cache_dir, key))
    os.environ["TIKTOKEN_CACHE_DIR"] = cache_dir
