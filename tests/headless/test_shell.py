"""The shell's routing as the page sees it: names, gate and answers."""

import unittest

from harness import SessionTest


class Routing(SessionTest):
    def test_names_outside_the_table_are_not_found(self):
        for name in ["Get_db_info", "get_db_info ", "getDbInfo", ""]:
            with self.subTest(name=name):
                self.assertFails(self.s.call(name), f"Command {name} not found")

    def test_host_commands_from_a_remote_page_are_refused(self):
        self.assertFails(self.s.call("get_db_info", origin="remote"),
                         "Command get_db_info not allowed by ACL")

    def test_answers_of_a_run_all_arrive_and_exit_is_clean(self):
        answers, proc = self.s.run([{"cmd": "get_data_dir", "args": {}} for _ in range(20)])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(len(answers), 20)


if __name__ == "__main__":
    unittest.main()
