"""The shell's routing as the page sees it: names, gate and answers."""

import resource
import subprocess
import unittest

from harness import HEADLESS_COMMAND, WINEPREFIX, SessionTest

PLATFORMS = ("linux", "windows")


class Routing(SessionTest):
    def test_names_outside_the_table_are_not_found(self):
        for name in ["Get_db_info", "get_db_info ", "getDbInfo", ""]:
            with self.subTest(name=name):
                self.assertFails(self.s.call(name), f"Command {name} not found")

    def test_host_commands_from_a_remote_page_are_refused(self):
        self.assertFails(self.s.call("get_db_info", origin="remote"),
                         "Command get_db_info not allowed by ACL")

    def test_platform_commands_without_a_grant_are_refused(self):
        for name in ["plugin:nothing|x", "plugin:sql|drop", "plugin:", "plugin:sql"]:
            with self.subTest(name=name):
                self.assertFails(self.s.call(name), f"Command {name} not allowed by ACL")

    def test_a_scheme_without_a_handler_answers_404(self):
        answers, proc = self.s.run([{"scheme": "nothing", "uri": "nothing://localhost/x"}])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(answers[0]["status"], 404)

    def test_malformed_requests_are_answered_and_the_run_goes_on(self):
        answers, proc = self.s.run([
            "not json",
            '{"id": 1, "cmd": 5}',
            '{"id": 2, "cmd": "get_data_dir", "origin": null}',
            '{"id": 3, "scheme": "kelm", "uri": 7}',
            '{"id": 4, "cmd": "get_data_dir", "args": {}}',
        ])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertFails(answers[None], "request is not a JSON object")
        self.assertFails(answers[1], "cmd, window and origin must be strings")
        self.assertFails(answers[2], "cmd, window and origin must be strings")
        self.assertFails(answers[3], "scheme, uri and method must be strings")
        self.assertOk(answers[4], self.s.default_dir)

    def test_answers_of_a_run_all_arrive_and_exit_is_clean(self):
        answers, proc = self.s.run([{"cmd": "get_data_dir", "args": {}} for _ in range(20)])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(len(answers), 20)


def nested(levels, inner="0"):
    return "[" * levels + inner + "]" * levels


class Limits(SessionTest):
    def test_json_nested_beyond_the_limit_is_refused_and_the_run_goes_on(self):
        too_deep = "JSON text nests deeper than 512 levels"
        deep = nested(100_000)
        cases = [
            # (line, the id its answer echoes, its failure; None for a reply)
            ('{"id": 1, "cmd": "get_data_dir", "args": {"x": %s}}' % deep, 1, too_deep),
            ('{"cmd": "get_data_dir", "args": {"x": %s}, "id": "after"}' % deep, "after", too_deep),
            ('{"id": 3, "cmd": "plugin:sql|execute", "args": {"db": "sqlite:jobs.db", '
             '"query": "select ?", "values": [%s]}}' % deep, 3, too_deep),
            # The line and its args with 510 arrays inside make 512 levels.
            ('{"id": 4, "cmd": "get_data_dir", "args": {"x": %s}}' % nested(510), 4, None),
            ('{"id": 5, "cmd": "get_data_dir", "args": {"x": %s}}' % nested(511), 5, too_deep),
            ('{"id": %s, "cmd": "get_data_dir"}' % nested(511), nested_list(511), None),
            # An id that itself goes too deep cannot be echoed.
            ('{"id": %s, "cmd": "get_data_dir"}' % deep, None, too_deep),
            ('{"id": 8, "cmd": "get_data_dir", "args": {}}', 8, None),
        ]
        answers, proc = self.s.run([line for line, _, _ in cases])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(len(answers), len(cases))
        for line, id, failure in cases:
            with self.subTest(line=line[:60]):
                if failure is None:
                    self.assertOk(answers[id], self.s.default_dir)
                else:
                    self.assertFails(answers[id], failure)

    @unittest.skipIf(WINEPREFIX, "a Windows program's default thread stack is fixed in its header")
    def test_no_threads_for_the_runtime_is_the_fatal_stop_of_start_up(self):
        def unstartable_threads():
            # The stack limit at start becomes the default stack of every new
            # thread; larger than the address space, none can be created. The
            # context thread asks for its own 8 MiB and still starts.
            resource.setrlimit(resource.RLIMIT_STACK, (1 << 47, resource.RLIM_INFINITY))
        proc = subprocess.run(HEADLESS_COMMAND, input='{"id": 1, "cmd": "get_data_dir"}\n',
                              capture_output=True, text=True, env=self.s.env(),
                              preexec_fn=unstartable_threads, timeout=120)
        self.assertEqual(proc.returncode, 101, proc.stderr)
        self.assertEqual(proc.stderr, "error while running kelm application: failed to start the "
                                      "async runtime's worker threads: Resource temporarily "
                                      "unavailable (os error 11)\n")
        self.assertEqual(proc.stdout, "")


def nested_list(levels):
    value = 0
    for _ in range(levels):
        value = [value]
    return value


if __name__ == "__main__":
    unittest.main()
