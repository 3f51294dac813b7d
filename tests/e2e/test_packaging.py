"""What installing puts in place: `cmake --install` into a prefix and into a
DESTDIR, the RPM that CPack builds from the same tree, the .spec file for the
distributions, the man page and the bash and zsh completion."""

import fnmatch
import re
import subprocess

import pytest
from harness import require_tool
from shell_support import BUILD_DIR, PROFILE_SCRIPT, PROMPT, SOURCE_DIR, Shell, cmake_tool, install_tree

KEYS = {"NOLU_AGENT_ACCESS_KEY": "ak-pkg", "NOLU_AGENT_SECRET_KEY": "sk-pkg"}
SPEC = SOURCE_DIR / "packaging" / "rpm" / "nolu-agent.spec"
# Inside ctest's limit for this file (TIMEOUT 300 in tests/CMakeLists.txt), so
# a slow cpack fails here with its output rather than being killed unseen.
CPACK_TIMEOUT = 200
MAN_PAGE = SOURCE_DIR / "packaging" / "man" / "nolu-agent.1"

# Paths in a system install (prefix /usr), as the RPM lists them.
SYSTEM_FILES = {
    "/usr/bin/nolu-agent",
    "/usr/share/man/man1/nolu-agent.1",
    "/usr/share/bash-completion/completions/nolu-agent",
    "/usr/share/nolu-agent/nolu-agent.bash",
    "/usr/share/nolu-agent/nolu-agent.zsh",
    "/usr/share/nolu-agent/nolu-agent-key.bash",
    "/usr/share/nolu-agent/nolu-agent-key.zsh",
    "/usr/share/nolu-agent/nolu-agent-history.bash",
    "/usr/share/nolu-agent/nolu-agent-history.zsh",
    "/usr/share/zsh/site-functions/_nolu-agent",
    f"/etc/profile.d/{PROFILE_SCRIPT}",
}


need = require_tool


def files_under(root):
    return {"/" + str(p.relative_to(root)) for p in root.rglob("*") if p.is_file()}


@pytest.mark.parametrize("layout", ["prefix", "system"])
def test_install_puts_files_in_place(tmp_path, layout):
    if layout == "prefix":
        prefix = tmp_path / "opt-nolu"
        root = install_tree(prefix)
        expected = {p.replace("/usr/", "/", 1) for p in SYSTEM_FILES}
        hook_dir = prefix / "share" / "nolu-agent"
    else:
        # rpmbuild's and a distribution's way: prefix /usr, staged in DESTDIR;
        # configuration then belongs in /etc, not /usr/etc.
        root = install_tree("/usr", destdir=tmp_path / "stage")
        expected = SYSTEM_FILES
        hook_dir = "/usr/share/nolu-agent"
    assert files_under(root) == expected

    loader = (root / "etc" / "profile.d" / PROFILE_SCRIPT).read_text()
    assert f". '{hook_dir}/nolu-agent.bash'" in loader
    assert f". '{hook_dir}/nolu-agent.zsh'" in loader
    assert f". '{hook_dir}/nolu-agent-key.bash'" in loader
    assert f". '{hook_dir}/nolu-agent-key.zsh'" in loader
    assert f". '{hook_dir}/nolu-agent-history.bash'" in loader
    assert f". '{hook_dir}/nolu-agent-history.zsh'" in loader

    binary = root / ("bin" if layout == "prefix" else "usr/bin") / "nolu-agent"
    home = tmp_path / "home"
    home.mkdir()
    p = subprocess.run([str(binary), "version"], env={"HOME": str(home), "PATH": "/usr/bin:/bin", **KEYS},
                       capture_output=True, text=True, timeout=60)
    assert (p.returncode, p.stdout) == (0, "nolu-agent VERSION: 1.0.0-2\n")


@pytest.fixture(scope="module")
def rpm_file(tmp_path_factory):
    need("rpmbuild")
    out = tmp_path_factory.mktemp("cpack")
    p = subprocess.run([cmake_tool("cpack"), "-G", "RPM", "--config", str(BUILD_DIR / "CPackConfig.cmake"),
                        "-B", str(out)], capture_output=True, text=True, timeout=CPACK_TIMEOUT)
    assert p.returncode == 0, p.stdout + p.stderr
    (package,) = out.glob("nolu-agent-1.0.0-2.*.rpm")
    return package


def rpm_query(rpm_file, *args):
    return subprocess.run(["rpm", "-qp", *args, str(rpm_file)], check=True, capture_output=True,
                          text=True, timeout=60).stdout


def test_rpm_lists_files_at_their_paths(rpm_file):
    listed = set(rpm_query(rpm_file, "-l").split())
    assert SYSTEM_FILES <= listed
    # Nothing else but the build-id links and the package's own directory:
    # the system's directories belong to the system's packages.
    others = {p for p in listed - SYSTEM_FILES if not p.startswith("/usr/lib/.build-id")}
    assert others == {"/usr/share/nolu-agent"}
    assert rpm_query(rpm_file, "-c").split() == [f"/etc/profile.d/{PROFILE_SCRIPT}"]
    assert rpm_query(rpm_file, "--qf", "%{NAME} %{VERSION} %{RELEASE}") == "nolu-agent 1.0.0 2"


def test_rpm_requires_the_distributions_package_names(rpm_file):
    requires = {line.split()[0] for line in rpm_query(rpm_file, "--requires").splitlines()}
    assert {"libcurl", "openssl-libs", "utf8proc", "readline", "iproute"} <= requires
    # Sonames and symbol versions seen on the build host are not the target's.
    assert not [r for r in requires if ".so" in r]


def test_spec_file_packages_what_is_installed(rpm_file):
    need("rpmspec")
    parsed = subprocess.run(["rpmspec", "-P", str(SPEC)], check=True, capture_output=True, text=True,
                            timeout=60).stdout
    files_section = parsed.split("\n%files\n", 1)[1].split("\n%changelog", 1)[0]
    entries = []
    for line in files_section.splitlines():
        line = re.sub(r"^(%config\(\w+\)|%dir|%doc|%license)\s+", "", line.strip())
        if line:
            entries.append(line)
    listed = set(rpm_query(rpm_file, "-l").split())
    packaged = {p for p in listed if not p.startswith("/usr/lib/.build-id")}
    # Every file that CPack packages is claimed by the spec, and every spec
    # entry names something that is installed (the man page may be gzipped).
    assert {p for p in packaged if not any(fnmatch.fnmatch(p, e) for e in entries)} == set()
    assert [e for e in entries if not any(fnmatch.fnmatch(p, e) for p in packaged)] == []

    query = subprocess.run(["rpmspec", "-q", "--srpm", "--qf", "%{VERSION}-%{RELEASE}", str(SPEC)],
                           check=True, capture_output=True, text=True, timeout=60).stdout
    assert query.startswith("1.0.0-2")
    build_requires = subprocess.run(["rpmspec", "-q", "--buildrequires", str(SPEC)], check=True,
                                    capture_output=True, text=True, timeout=60).stdout.split("\n")
    for name in ("libcurl-devel", "openssl-devel", "json-devel", "cli11-devel", "utf8proc-devel",
                 "readline-devel"):
        assert name in build_requires


def test_man_page_renders_without_warnings():
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "MANWIDTH": "80", "MAN_DISABLE_SECCOMP": "1"}
    groff = subprocess.run([need("groff"), "-man", "-ww", "-z", str(MAN_PAGE)], env=env,
                           capture_output=True, text=True, timeout=60)
    assert (groff.returncode, groff.stderr) == (0, "")
    man = subprocess.run([need("man"), "--warnings", "-l", str(MAN_PAGE)], env=env,
                         capture_output=True, text=True, timeout=60)
    assert (man.returncode, man.stderr) == (0, "")
    text = man.stdout
    for word in ("help", "cmd", "chat", "code", "not_found", "version"):
        assert re.search(rf"^ {{7}}{word}\b", text, re.M), word
    for name in ("NOLU_AGENT_ACCESS_KEY", "NOLU_AGENT_SECRET_KEY", "NOLU_AGENT_DISABLE_HOOK",
                 "ZAGENT_URL", "ZAGENT_LOG_PATH", "CHAT_MODEL", "CMD_MODEL", "CODE_MODEL",
                 f"/etc/profile.d/{PROFILE_SCRIPT}", "--print", "NOLU_AGENT_KEY", "NOLU_AGENT_HOOK",
                 "AI_PROVIDER", "CHAT_MARKDOWN", "API_BASE_URL", "API_KEY", "CONTEXT_LENGTH", "SSL_CERT_FILE", "SSL_CERT_DIR",
                 "https_proxy", "NO_COLOR", "CLICOLOR_FORCE", "/usr/share/zsh/site-functions/_nolu-agent"):
        assert name in text


@pytest.fixture(scope="module")
def completion(tmp_path_factory):
    root = install_tree(tmp_path_factory.mktemp("prefix"))
    return root / "share" / "bash-completion" / "completions" / "nolu-agent"


@pytest.mark.parametrize("words, expected", [
    (["nolu-agent", ""], ["chat", "cmd", "code", "help", "not_found", "version"]),
    (["nolu-agent", "c"], ["chat", "cmd", "code"]),
    (["nolu-agent", "n"], ["not_found"]),
    (["nolu-agent", "--"], ["--help", "--version"]),
    (["nolu-agent", "chat", "--"], ["--model", "--prompt"]),
    (["nolu-agent", "cmd", "--m"], ["--model"]),
    (["nolu-agent", "cmd", "-"], ["--model", "--print", "--user_input"]),
    (["nolu-agent", "cmd", "how to", "--p"], ["--print"]),
    (["nolu-agent", "code", "-"], ["--model", "--user_input"]),
    (["nolu-agent", "not_found", "-"], ["--prompt"]),
    (["nolu-agent", "chat", "--model", ""], []),
    (["nolu-agent", "cmd", "how to"], []),
    (["nolu-agent", "version", "-"], []),
])
def test_bash_completion(completion, words, expected):
    script = f"""
        . {completion}
        spec=$(complete -p nolu-agent) || exit 3
        func=${{spec#*-F }}; func=${{func%% *}}
        COMP_WORDS=({' '.join(repr(w) for w in words)})
        COMP_CWORD={len(words) - 1}
        COMPREPLY=()
        "$func" nolu-agent "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
        printf '%s\\n' "${{COMPREPLY[@]}}"
    """
    p = subprocess.run([need("bash"), "--norc", "--noprofile", "-c", script], capture_output=True, text=True,
                       env={"PATH": "/usr/bin:/bin"}, timeout=20)
    assert p.returncode == 0, p.stderr
    assert sorted(filter(None, p.stdout.split("\n"))) == expected


@pytest.fixture(scope="module")
def zsh_completion_dir(tmp_path_factory):
    root = install_tree(tmp_path_factory.mktemp("prefix"))
    return root / "share" / "zsh" / "site-functions"


@pytest.mark.parametrize("typed, offered, not_offered", [
    ("nolu-agent ", ["help", "cmd", "chat", "code", "not_found", "version"], ["--print"]),
    ("nolu-agent -", ["--help", "--version"], ["cmd"]),
    ("nolu-agent cmd --", ["--user_input", "--model", "--print"], ["--prompt"]),
    ("nolu-agent cmd 'how to' --p", ["--print"], ["--prompt"]),
    ("nolu-agent chat --", ["--prompt", "--model"], ["--print", "--user_input"]),
])
def test_zsh_completion(zsh_completion_dir, home, typed, offered, not_offered):
    need("zsh")
    assert (zsh_completion_dir / "_nolu-agent").is_file()
    sh = Shell("zsh", home, "/usr/bin:/bin", timeout=90)
    try:
        sh.run(f"fpath=({zsh_completion_dir} $fpath); autoload -Uz compinit; compinit -u -D")
        sh.child.send(typed + "\t")
        # The list goes under the line, which is then drawn again.
        sh.child.expect_exact(PROMPT + typed)
        listed = sh.child.before.split()
        for word in offered:
            assert word in listed, sh.child.before
        for word in not_offered:
            assert word not in listed, sh.child.before
    finally:
        sh.close()
