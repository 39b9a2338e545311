"""The learned tier gives the same label as the classifier's own Python package.

The native side is the test tool ml_tier_labels (built with the tests, beside
the frame probe); the oracle is PyPI `magika` on `onnxruntime`. Both must be
installed, else the test is skipped.
"""
import os
import random
import subprocess

import pytest

from conftest import _probe_dir

magika = pytest.importorskip("magika")
pytest.importorskip("onnxruntime")

SAMPLES = {
    "python.py": "import os\nimport sys\n\n\ndef main(argv):\n    for name in argv[1:]:\n        print(os.path.basename(name))\n    return 0\n\n\nif __name__ == '__main__':\n    sys.exit(main(sys.argv))\n",
    "c.c": "#include <stdio.h>\n#include <stdlib.h>\n\nint main(int argc, char **argv) {\n  for (int i = 1; i < argc; ++i) {\n    printf(\"%s\\n\", argv[i]);\n  }\n  return EXIT_SUCCESS;\n}\n",
    "cpp.cc": "#include <iostream>\n#include <vector>\n\nnamespace demo {\ntemplate <class T>\nclass Stack {\n public:\n  void push(const T& v) { items_.push_back(v); }\n  T pop() { T v = items_.back(); items_.pop_back(); return v; }\n private:\n  std::vector<T> items_;\n};\n}  // namespace demo\n\nint main() { demo::Stack<int> s; s.push(1); std::cout << s.pop() << std::endl; }\n",
    "go.go": "package main\n\nimport (\n\t\"fmt\"\n\t\"strings\"\n)\n\nfunc main() {\n\twords := strings.Fields(\"a b c\")\n\tfor i, w := range words {\n\t\tfmt.Println(i, w)\n\t}\n}\n",
    "rust.rs": "use std::collections::HashMap;\n\nfn main() {\n    let mut counts: HashMap<&str, usize> = HashMap::new();\n    for word in \"a b a\".split_whitespace() {\n        *counts.entry(word).or_insert(0) += 1;\n    }\n    println!(\"{:?}\", counts);\n}\n",
    "java.java": "package demo;\n\nimport java.util.List;\n\npublic class Main {\n    public static void main(String[] args) {\n        List<String> items = List.of(args);\n        for (String item : items) {\n            System.out.println(item);\n        }\n    }\n}\n",
    "javascript.js": "const fs = require('fs');\n\nfunction readLines(path) {\n  return fs.readFileSync(path, 'utf8').split('\\n');\n}\n\nmodule.exports = { readLines };\n\nconsole.log(readLines(process.argv[2]).length);\n",
    "typescript.ts": "interface User {\n  id: number;\n  name: string;\n}\n\nexport function greet(user: User): string {\n  return `Hello, ${user.name}`;\n}\n\nconst users: User[] = [{ id: 1, name: 'Ada' }];\nusers.forEach((u) => console.log(greet(u)));\n",
    "ruby.rb": "require 'json'\n\nclass Greeter\n  def initialize(name)\n    @name = name\n  end\n\n  def greet\n    puts \"Hello, #{@name}!\"\n  end\nend\n\nGreeter.new('world').greet\n",
    "php.php": "<?php\n\nnamespace App;\n\nclass Greeter\n{\n    public function greet(string $name): string\n    {\n        return \"Hello, \" . $name;\n    }\n}\n\necho (new Greeter())->greet('world');\n",
    "shell.sh": "#!/usr/bin/env bash\nset -euo pipefail\n\nfor file in \"$@\"; do\n  if [ -f \"$file\" ]; then\n    wc -l \"$file\"\n  fi\ndone\n",
    "sql.sql": "CREATE TABLE users (\n  id INTEGER PRIMARY KEY,\n  name TEXT NOT NULL,\n  created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP\n);\n\nSELECT u.name, COUNT(o.id) AS orders\nFROM users u LEFT JOIN orders o ON o.user_id = u.id\nGROUP BY u.name\nORDER BY orders DESC;\n",
    "kotlin.kt": "package demo\n\ndata class Point(val x: Int, val y: Int)\n\nfun main() {\n    val points = listOf(Point(1, 2), Point(3, 4))\n    points.filter { it.x > 1 }.forEach { println(it) }\n}\n",
    "json.json": '{\n  "name": "pendrel",\n  "version": "1.0.0",\n  "dependencies": {"a": "^1.2.3", "b": "~2.0.0"},\n  "items": [1, 2, 3, {"nested": true}]\n}\n',
    "jsonl.jsonl": "".join('{"id": %d, "level": "info", "msg": "request served"}\n' % i for i in range(20)),
    "yaml.yaml": "version: 2\nservices:\n  web:\n    image: nginx:latest\n    ports:\n      - \"80:80\"\n    environment:\n      - DEBUG=false\n  db:\n    image: postgres:15\n",
    "html.html": "<!DOCTYPE html>\n<html>\n<head>\n  <title>Demo</title>\n</head>\n<body>\n  <div class=\"main\"><p>Hello <b>world</b></p></div>\n  <script>console.log('hi');</script>\n</body>\n</html>\n",
    "xml.xml": "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project>\n  <modelVersion>4.0.0</modelVersion>\n  <groupId>org.example</groupId>\n  <artifactId>demo</artifactId>\n  <dependencies>\n    <dependency><groupId>junit</groupId></dependency>\n  </dependencies>\n</project>\n",
    "markdown.md": "# Title\n\nSome **bold** text and a [link](http://example.com).\n\n## Section\n\n- item one\n- item two\n\n```python\nprint('hi')\n```\n",
    "diff.diff": "diff --git a/src/app.py b/src/app.py\nindex 83db48f..bf269f4 100644\n--- a/src/app.py\n+++ b/src/app.py\n@@ -1,5 +1,6 @@\n import os\n+import sys\n \n def main():\n-    print('old')\n+    print('new')\n     return 0\n",
    "log.log": "".join("2024-05-01 12:00:%02d INFO server: request %d served in %d ms\n" % (i % 60, i, i * 3) for i in range(40)) + "2024-05-01 12:01:00 ERROR server: connection reset\n",
    "prose.txt": "It was a bright cold day in April, and the clocks were striking thirteen. "
    "The hallway smelt of boiled cabbage and old rag mats. At one end of it a coloured poster, "
    "too large for indoor display, had been tacked to the wall.\n\nNobody answered the door.\n",
    "csv.csv": "id,name,score\n" + "".join("%d,name%d,%d\n" % (i, i, i * 7 % 100) for i in range(30)),
    "tiny.txt": "hi",
    "blank_padded.txt": "   \n\n\t  ab  \n   ",
    "invalid_utf8_short.bin": b"\xff\xfe\x00",
}


def _binary_samples():
    rng = random.Random(13)
    return {
        "random.bin": bytes(rng.randrange(256) for _ in range(5000)),
        "png.png": b"\x89PNG\r\n\x1a\n" + bytes(rng.randrange(256) for _ in range(600)),
        "zeros.bin": bytes(3000),
        "gzip.gz": b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + bytes(rng.randrange(256) for _ in range(900)),
        # Longer than the 4096-byte window: beginning and end are read apart.
        "long_python.py": ("import os\n\n" + "".join("def f%d(x):\n    return x * %d\n\n" % (i, i) for i in range(400))).encode(),
        "long_mixed.txt": ("<html><body>\n" + "plain words here\n" * 600 + "}\n").encode(),
    }


@pytest.fixture(scope="module")
def labels_tool():
    tool = _probe_dir() / "ml_tier_labels"
    if not tool.exists():
        pytest.skip(f"{tool} not built (scripts/run.sh tests builds it)")
    return tool


def test_labels_equal_the_python_classifier(labels_tool, tmp_path):
    samples = {name: (body.encode() if isinstance(body, str) else body) for name, body in SAMPLES.items()}
    samples.update(_binary_samples())
    paths = []
    for name, body in samples.items():
        path = tmp_path / name
        path.write_bytes(body)
        paths.append(path)
    output = subprocess.run([str(labels_tool), *map(str, paths)], check=True, capture_output=True,
                            text=True, timeout=300).stdout.splitlines()
    oracle = magika.Magika()
    expected = [str(oracle.identify_bytes(path.read_bytes()).output.label) for path in paths]
    got = [line.split(" ")[0] for line in output]
    assert dict(zip(samples, got)) == dict(zip(samples, expected))
    # The set is varied enough to reach every content type the tier can answer.
    types = {line.split(" ")[1] for line in output}
    assert {"source_code", "json_array", "html", "diff", "text"} <= types


def _run_without_runtime(labels_tool, tmp_path, env_changes):
    sample = tmp_path / "a.py"
    sample.write_text(SAMPLES["python.py"])
    empty = tmp_path / "empty"
    empty.write_bytes(b"")
    env = {k: v for k, v in os.environ.items()
           if k not in ("ORT_DYLIB_PATH", "VIRTUAL_ENV", "CONDA_PREFIX", "HOME", "USERPROFILE")}
    env.update(env_changes)
    return subprocess.run([str(labels_tool), str(empty), str(sample), str(sample)], check=True,
                          capture_output=True, text=True, env=env, cwd=tmp_path,
                          timeout=60).stdout.splitlines()


def test_missing_runtime_path_turns_the_tier_off(labels_tool, tmp_path):
    missing = str(tmp_path / "nowhere" / "libonnxruntime.so")
    error = ("error: magika session init failed: ORT_DYLIB_PATH points to a missing ONNX Runtime "
             "library: " + missing)
    # The empty content never builds the session; the failure is kept for later calls.
    assert _run_without_runtime(labels_tool, tmp_path, {"ORT_DYLIB_PATH": missing}) == ["empty text", error, error]


@pytest.mark.parametrize("ort_dylib_path", [None, "  \t "])
def test_no_runtime_anywhere(labels_tool, tmp_path, ort_dylib_path):
    env = {} if ort_dylib_path is None else {"ORT_DYLIB_PATH": ort_dylib_path}
    output = _run_without_runtime(labels_tool, tmp_path, env)
    error = ("error: magika session init failed: no pip onnxruntime native library was found for Magika "
             "dynamic ONNX Runtime loading; install pendrel-ai[proxy], install onnxruntime, or set ORT_DYLIB_PATH")
    assert output == ["empty text", error, error]
