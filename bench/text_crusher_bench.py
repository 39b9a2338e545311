#!/usr/bin/env python3
"""TextCrusher.compress on English and Japanese prose against zlib level 1 on the same bytes, same run.

    .venv/bin/python bench/text_crusher_bench.py [--sizes 0.1,1]

For each size (in MB) and language, paragraphs of generated prose (sentences of varied length,
a number or an error word now and then, a sentence repeated here and there) are compressed by
the default crusher with a short context, and zlib.compress(data, 1) compresses the UTF-8 bytes
of the same text; the ratio compress / zlib is printed beside both times.

Target: compress at most 5 times zlib level 1.
"""
import argparse
import random
import zlib

from drivers import best_seconds

from pendrel import _core

TARGET_RATIO = 5.0

ENGLISH_WORDS = (
    "the a river team service request build server client cache network update report user system "
    "quickly slowly carefully after before during while because although every some many few other "
    "runs waits returns stores reads writes checks starts stops sends receives keeps drops changes "
    "morning evening report schedule release branch window queue message document result value "
    "small large early late new old green quiet busy open closed simple careful final").split()
JAPANESE_PHRASES = (
    "今日は", "東京の", "会議で", "新しい", "計画について", "話し合いました", "明日は", "雨が",
    "降るので", "早めに", "出発します", "チームは", "サーバーの", "設定を", "確認して", "います",
    "報告書を", "書き終えた", "あとで", "ユーザーから", "問い合わせが", "ありました", "エラーが",
    "発生したため", "再起動しました", "駅の", "近くで", "友達と", "昼ご飯を", "食べました")


def english_sentence(rnd):
    words = [rnd.choice(ENGLISH_WORDS) for _ in range(rnd.randint(6, 22))]
    if rnd.random() < 0.15:
        words.insert(rnd.randrange(len(words)), str(rnd.randint(2, 9999)))
    if rnd.random() < 0.05:
        words.insert(0, rnd.choice(["ERROR:", "Warning:", "TODO", "os.path"]))
    return " ".join(words).capitalize() + rnd.choice([".", ".", ".", "!", "?"])


def japanese_sentence(rnd):
    parts = [rnd.choice(JAPANESE_PHRASES) for _ in range(rnd.randint(3, 14))]
    if rnd.random() < 0.3:
        parts.insert(rnd.randrange(len(parts)), "、")
    if rnd.random() < 0.1:
        parts.insert(0, f"{rnd.randint(1, 12)}月")
    return "".join(parts) + "。"


def prose(megabytes, sentence, separator, seed=5):
    """Paragraphs of three to eight sentences until the UTF-8 size reaches `megabytes`."""
    rnd = random.Random(seed)
    paragraphs, size, recent = [], 0, []
    while size < megabytes * 1_000_000:
        sentences = []
        for _ in range(rnd.randint(3, 8)):
            text = rnd.choice(recent) if recent and rnd.random() < 0.05 else sentence(rnd)
            recent = (recent + [text])[-50:]
            sentences.append(text)
        paragraph = separator.join(sentences)
        paragraphs.append(paragraph)
        size += len(paragraph.encode("utf-8")) + 1
    return "\n".join(paragraphs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="0.1,1", help="text sizes in MB, comma-separated")
    args = parser.parse_args()

    crusher = _core.TextCrusher()
    for language, sentence, separator, context in (("English", english_sentence, " ", "server error report"),
                                                   ("Japanese", japanese_sentence, "", "サーバーのエラー")):
        for mb in (float(s) for s in args.sizes.split(",")):
            text = prose(mb, sentence, separator)
            data = text.encode("utf-8")
            deflate = best_seconds(lambda: zlib.compress(data, 1))
            result = crusher.compress(text, context)
            seconds = best_seconds(lambda: crusher.compress(text, context))
            ratio = seconds / deflate
            verdict = "meets" if ratio <= TARGET_RATIO else "misses"
            print(f"{language:<8} {len(data) / 1e6:5.2f} MB: compress {seconds * 1e3:8.2f} ms, zlib level 1 "
                  f"{deflate * 1e3:7.2f} ms, ratio {ratio:5.2f} ({verdict} target {TARGET_RATIO}; "
                  f"{result.kept_segments}/{result.total_segments} segments kept)")


if __name__ == "__main__":
    main()
