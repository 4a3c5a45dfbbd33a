"""The questions the library asks on the terminal where no switch answers
them: a password where no -p was given, and whether to replace a file that
exists where no -y or -ao was given. qh runs in a session of its own whose
controlling terminal is a pseudo-terminal: the test reads the questions on
its master side and types the answers there, while the report comes on a
pipe. Without a terminal nothing is asked."""

import fcntl
import os
import pty
import select
import signal
import subprocess
import termios
import time
import unittest
import zipfile

from archiver_run import (ArchiverTest, PASSWORD, QH, Run, SKIPPED, SUCCESS,
                          make_tree)

# Long enough for a loaded machine; a question that never comes fails the
# test instead of holding up the suite.
TIMEOUT = 30
CHOICES = b"(Y)es / (N)o / (A)lways / (S)kip all / (R)ename all / (Q)uit? "
CTRL_C, CTRL_D = b"\x03", b"\x04"


class Session:
    """qh with a pseudo-terminal. controlling: the pty is the session's
    controlling terminal (/dev/tty); on_stdin: it is standard input too,
    else standard input is /dev/null."""

    def __init__(self, args, cwd, controlling=True, on_stdin=True):
        self.master, slave = pty.openpty()
        self.shown = b""

        def attach():  # in the child, after setsid
            if controlling:
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            [QH, *args], cwd=cwd,
            stdin=slave if on_stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True, pass_fds=(slave,), preexec_fn=attach)
        os.close(slave)

    def read_terminal(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:  # every slave side is closed: qh has ended
            return False
        self.shown += data
        return bool(data)

    def expect(self, text):
        """Waits until the terminal shows text once more than so far."""
        wanted = self.shown.count(text) + 1
        deadline = time.monotonic() + TIMEOUT
        while self.shown.count(text) < wanted:
            left = deadline - time.monotonic()
            if left <= 0 or not self.read_terminal(left):
                self.process.kill()
                raise AssertionError("never shown: %r; shown: %r"
                                     % (text, self.shown))

    def type(self, text):
        os.write(self.master, text)

    def wait(self):
        """qh's output once it has ended; echo: whether the terminal
        echoes then."""
        try:
            out, _ = self.process.communicate(timeout=TIMEOUT)
        finally:
            self.process.kill()
        while self.read_terminal(0):
            pass
        self.echo = bool(termios.tcgetattr(self.master)[3] & termios.ECHO)
        os.close(self.master)
        return out

    def finish(self):
        out = self.wait()
        return Run(subprocess.CompletedProcess([], self.process.returncode,
                                               out))


class QuestionTest(ArchiverTest):
    def session(self, *args, **where):
        return Session(list(args), self.dir, **where)


class PasswordQuestionTest(QuestionTest):
    """Archives that need the password secret: a zip whose entries are
    encrypted, a 7z whose header is, and a 7z whose data is, from which d
    must unpack a folder to keep the rest."""

    def setUp(self):
        super().setUp()
        make_tree(self.path("src"), {"a.txt": b"alpha\n" * 50,
                                     "b.txt": b"beta\n" * 50})
        subprocess.run(["zip", "-q", "-P", "secret", "../enc.zip", "a.txt",
                        "b.txt"], cwd=self.path("src"), check=True)
        for name, header in (("header.7z", "-mhe=on"), ("data.7z", "-mhe=off")):
            made = self.qh("a", "../" + name, "a.txt", "b.txt", "-psecret",
                           header, cwd=self.path("src"))
            self.assertEqual(made.result, SUCCESS, made.text)

    # The command, and what its report says when the password opened it.
    COMMANDS = [
        (("x", "enc.zip", "-oout"), "Extracting  b.txt"),
        (("t", "header.7z"), "Everything is OK: 2 entries tested"),
        (("l", "header.7z"), "2 files, 0 folders"),
        (("d", "data.7z", "a.txt"), "1 deleted, 1 kept"),
        (("a", "header.7z", "c.txt"), "1 added"),
    ]

    def ask(self, command, typed):
        self.write_file("c.txt", b"new\n")
        session = self.session(*command)
        session.expect(b"Password for " + command[1].encode() + b": ")
        session.type(typed)
        return session, session.finish()

    def test_the_password_typed_is_taken_as_with_p(self):
        for command, said in self.COMMANDS:
            with self.subTest(command=command):
                session, run = self.ask(command, b"secret\n")
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn(said, run.text)
                self.assertNotIn(b"secret", session.shown)  # no echo
                self.assertNotIn("Password", run.text)  # not in the report
                self.assertTrue(session.echo)

    def test_the_archive_written_takes_the_password_typed(self):
        self.ask(("a", "header.7z", "c.txt"), b"secret\n")
        for password, result in (("-psecret", SUCCESS), ("-pnope", PASSWORD)):
            run = self.qh("t", "header.7z", password)
            self.assertEqual(run.result, result, run.text)

    def test_a_wrong_password_is_asked_once_and_fails_as_with_p(self):
        for command, _ in self.COMMANDS:
            with self.subTest(command=command):
                session, run = self.ask(command, b"nope\n")
                self.assertEqual(run.result, PASSWORD, run.text)
                # Zip's traditional cipher lets one wrong password in 256
                # pass its check; the data then fails to decode.
                self.assertRegex(run.text,
                                 "the password is wrong|wrong password")
                self.assertEqual(session.shown.count(b"Password for"), 1)
        self.assertFalse(os.path.exists(self.path("out")))

    def test_ctrl_d_or_an_empty_line_gives_no_password(self):
        for typed in (CTRL_D, b"\n"):
            with self.subTest(typed=typed):
                _, run = self.ask(("t", "enc.zip"), typed)
                self.assertEqual(run.result, PASSWORD, run.text)
                self.assertIn("a password is needed", run.text)

    def test_ctrl_c_ends_the_run_with_echo_back_on(self):
        session = self.session("t", "header.7z")
        session.expect(b"Password for header.7z: ")
        session.type(b"sec" + CTRL_C)
        session.wait()
        self.assertEqual(session.process.returncode, -signal.SIGINT)
        self.assertTrue(session.echo)

    def test_nothing_is_asked_without_a_terminal(self):
        self.assertNoQuestion(("t", "enc.zip"), PASSWORD,
                              "a password is needed")

    def test_p_is_not_asked_for(self):
        session = self.session("t", "enc.zip", "-psecret")
        run = session.finish()
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(session.shown, b"")

    def assertNoQuestion(self, command, result, said):
        for where in ({"on_stdin": False}, {"controlling": False}):
            with self.subTest(where=where):
                session = self.session(*command, **where)
                run = session.finish()
                self.assertEqual(run.result, result, run.text)
                self.assertIn(said, run.text)
                self.assertEqual(session.shown, b"")


class ReplaceQuestionTest(QuestionTest):
    """x of a zip of a.txt, b.txt and c.txt, and d.txt that is not on disk,
    into a folder where the first three exist."""

    NAMES = ("a.txt", "b.txt", "c.txt")

    def setUp(self):
        super().setUp()
        with zipfile.ZipFile(self.path("new.zip"), "w") as archive:
            for name in self.NAMES + ("d.txt",):
                archive.writestr(name, b"new " + name.encode())
        for name in self.NAMES:
            self.write_file("out/" + name, b"old")

    def extract(self, *answers, switches=()):
        session = self.session("x", "new.zip", "-oout", *switches)
        for answer in answers:
            session.expect(CHOICES)
            session.type(answer)
        run = session.finish()
        on_disk = {name: self.read_file("out/" + name)
                   for name in sorted(os.listdir(self.path("out")))}
        return session, run, on_disk

    def new(self, name):
        return b"new " + name.encode()

    def test_each_answer_is_the_ao_mode_it_names(self):
        new, old = self.new, b"old"
        # The answers typed, the result, and the files in out after.
        cases = [
            ([b"y\n", b"n\n", b"Yes\n"], SUCCESS,
             {"a.txt": new("a.txt"), "b.txt": old, "c.txt": new("c.txt")}),
            ([b"a\n"], SUCCESS,
             {name: new(name) for name in self.NAMES}),
            ([b"n\n", b"skip all\n"], SUCCESS,
             {name: old for name in self.NAMES}),
            ([b"y\n", b"R\n"], SUCCESS,
             {"a.txt": new("a.txt"), "b.txt": old, "c.txt": old,
              "b_1.txt": new("b.txt"), "c_1.txt": new("c.txt")}),
        ]
        for answers, result, files in cases:
            with self.subTest(answers=answers):
                for name in self.NAMES:
                    self.write_file("out/" + name, b"old")
                for name in ("b_1.txt", "c_1.txt", "d.txt"):
                    if os.path.exists(self.path("out", name)):
                        os.remove(self.path("out", name))
                session, run, on_disk = self.extract(*answers)
                self.assertEqual(run.result, result, run.text)
                self.assertEqual(on_disk, dict(files, **{"d.txt": new("d.txt")}))
                self.assertEqual(session.shown.count(CHOICES), len(answers))

    def test_the_question_names_both_files_on_the_terminal_only(self):
        session, run, _ = self.extract(b"n\n", b"s\n")
        self.assertIn(b"out/a.txt exists (3 bytes, ", session.shown)
        self.assertIn(b"Replace it with a.txt from the archive (9 bytes, ",
                      session.shown)
        self.assertNotIn("Replace", run.text)
        self.assertIn("Skipped     a.txt: a file of that name exists", run.text)

    def test_an_answer_that_is_no_choice_is_asked_again(self):
        session, run, on_disk = self.extract(b"maybe\n", b"\n", b"a\n")
        self.assertEqual(session.shown.count(b"Replace it with a.txt"), 1)
        self.assertEqual(session.shown.count(CHOICES), 3)
        self.assertEqual(on_disk["a.txt"], self.new("a.txt"))

    def test_quit_stops_before_the_entries_after(self):
        session, run, on_disk = self.extract(b"y\n", b"q\n")
        self.assertEqual(run.result, SKIPPED, run.text)
        self.assertEqual(on_disk, {"a.txt": self.new("a.txt"), "b.txt": b"old",
                                   "c.txt": b"old"})
        self.assertIn("Warning: stopped at b.txt as answered", run.text)

    def test_ctrl_d_leaves_this_and_the_later_files_as_without_a_terminal(self):
        session, run, on_disk = self.extract(CTRL_D)
        self.assertEqual(run.result, SKIPPED, run.text)
        self.assertEqual(session.shown.count(CHOICES), 1)
        self.assertEqual(run.text.count("a file of that name exists"), 3)
        self.assertEqual(on_disk["d.txt"], self.new("d.txt"))

    def test_nothing_is_asked_without_a_terminal_or_with_y_or_ao(self):
        kept = {name: b"old" for name in self.NAMES}
        cases = [({"on_stdin": False}, (), SKIPPED, kept),
                 ({"controlling": False}, (), SKIPPED, kept),
                 ({}, ("-y",), SUCCESS,
                  {name: self.new(name) for name in self.NAMES}),
                 ({}, ("-aos",), SUCCESS, kept)]
        for where, switches, result, files in cases:
            with self.subTest(where=where, switches=switches):
                for name in self.NAMES:
                    self.write_file("out/" + name, b"old")
                session = self.session("x", "new.zip", "-oout", *switches,
                                       **where)
                run = session.finish()
                self.assertEqual(run.result, result, run.text)
                self.assertEqual(session.shown, b"")
                for name, data in files.items():
                    self.assertEqual(self.read_file("out/" + name), data)


if __name__ == "__main__":
    unittest.main()
