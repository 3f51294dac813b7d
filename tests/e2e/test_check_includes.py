"""scripts/check-includes.sh on small source trees: it must pass the real
tree, and fail each kind of broken arrow, not just print."""

import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
SCRIPT = SOURCE_DIR / "scripts" / "check-includes.sh"

TABLE = """\
# Layers: folder, what it holds, and after "->" the folders it may use.
#   base      the bottom                                              ->
#   utils     helpers                                                 -> base
#   net       the network                                             -> base
#   app       the top                                                 -> base utils net
#   main.cpp  the entry point                                         -> base utils net app

nolu_folder_library(base PUBLIC Threads::Threads)
nolu_folder_library(utils PUBLIC nolu_base PRIVATE OpenSSL::Crypto)
nolu_folder_library(net PUBLIC nolu_base PRIVATE ${CMAKE_DL_LIBS})
nolu_folder_library(app PUBLIC nolu_utils nolu_net)
"""

GOOD = {
    "src/base/errors.hpp": "#pragma once\n#include <string>\n",
    "src/utils/text.cpp": '#include "utils/text.hpp"\n#include "base/errors.hpp"\n',
    "src/utils/text.hpp": "#pragma once\n",
    "src/net/http.cpp": '#include "base/errors.hpp"\n',
    "src/app/controller.cpp": '#include "net/http.hpp"\n#include "utils/text.hpp"\n',
    "src/main.cpp": '#include "app/controller.hpp"\n',
    "tests/utils/text_test.cpp": '#include "utils/text.hpp"\n#include "support/temp_env.hpp"\n',
    "tests/support/fake.cpp": '#include "app/controller.hpp"\n',
}


def make_tree(root, files, table=TABLE):
    for name, text in {"src/CMakeLists.txt": table, **files}.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return root


def check(root):
    p = subprocess.run(["bash", str(SCRIPT), str(root)], capture_output=True, text=True, timeout=120)
    return p.returncode, p.stderr


def test_the_real_tree_follows_its_table():
    status, err = check(SOURCE_DIR)
    assert (status, err) == (0, "")


def test_a_tree_that_keeps_to_its_rows_passes(tmp_path):
    assert check(make_tree(tmp_path, GOOD)) == (0, "")


@pytest.mark.parametrize("name, text, message", [
    ("src/utils/text.cpp", '#include "net/http.hpp"\n', "src/utils/text.cpp:1: utils may not use net/"),
    ("src/base/errors.hpp", '#pragma once\n  #  include "utils/text.hpp"\n',
     "src/base/errors.hpp:2: base may not use utils/"),
    ("tests/net/http_test.cpp", '#include "support/x.hpp"\n#include "app/controller.hpp"\n',
     "tests/net/http_test.cpp:2: net may not use app/"),
    ("src/net/http.cpp", '#include "http.hpp"\n', 'src/net/http.cpp:1: "http.hpp" is not in a folder'),
    ("src/main.cpp", '#include "support/fake.hpp"\n', "src/main.cpp:1: main.cpp may not use support/"),
    ("src/shell/run.cpp", "", "src/shell/ has no row"),
    ("src/loose.cpp", "", "src/loose.cpp is outside every folder"),
])
def test_a_forbidden_include_fails_and_names_the_line(tmp_path, name, text, message):
    status, err = check(make_tree(tmp_path, {**GOOD, name: text}))
    assert status == 1
    assert message in err


@pytest.mark.parametrize("old, new, message", [
    # A link line that grants more than the row: utils could reach net.
    ("nolu_folder_library(utils PUBLIC nolu_base PRIVATE OpenSSL::Crypto)",
     "nolu_folder_library(utils PUBLIC nolu_base PRIVATE nolu_net)", "nolu_utils links [base net]"),
    # Less than the row: app no longer links net.
    ("nolu_folder_library(app PUBLIC nolu_utils nolu_net)", "nolu_folder_library(app PUBLIC nolu_utils)",
     "nolu_app links [base utils]"),
    ("nolu_folder_library(net PUBLIC nolu_base PRIVATE ${CMAKE_DL_LIBS})\n", "",
     "the row 'net' lists folders but"),
])
def test_link_lines_must_grant_exactly_the_rows(tmp_path, old, new, message):
    assert old in TABLE
    status, err = check(make_tree(tmp_path, GOOD, TABLE.replace(old, new)))
    assert status == 1
    assert message in err
