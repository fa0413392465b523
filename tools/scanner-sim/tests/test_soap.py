"""The simulator's SOAP service, seen through plain HTTP clients."""

import base64
import http.client
import shutil
import socket
import tempfile
import unittest

from simtest import (ACTION_EXECUTE, ACTION_GETATTR, ACTION_JOBLIST, PATH_EXECUTE, PATH_JOB, PATH_STATUS,
                     Simulator, authorization, build_request, child, exchange, fill_job_template,
                     jobstat_body, parse_answer, template, text_of)

DEVICE_OPTIONS = ["--name", "Unit <A&B>", "--vendor", "Vendor X", "--service-identifier", "svc-42",
                  "--version", "2.5.1", "--sjfi-version", "3.0.9", "--color-mode", "monochrome",
                  "--resolution", "400", "--duplex", "false", "--file-format", "TIFF"]


def attributes(body):
    """[(object name, [(attribute, value)])] of a GetAttribute answer."""
    resp = child(parse_answer(body), "GetAttributeResponse")
    return [(o.get("name"), [(a.get("name"), a.text or "") for a in o]) for o in resp]


class GetAttributeTest(unittest.TestCase):
    def test_device_attributes_answer_in_the_requested_objects(self):
        with Simulator(*DEVICE_OPTIONS) as sim:
            reply = sim.get_attributes()
        status, body = reply.final()
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertTrue(body.startswith(b'<?xml version="1.0" ?>'))
        self.assertIn(b"Content-Type: text/xml; charset=utf-8\r\n", reply.raw)
        self.assertEqual(attributes(body), [
            ("urn:kelvandra:names:ssm:1.0:management:deviceInfo",
             [("Name", "Unit <A&B>"), ("Vendor", "Vendor X"), ("ServiceIdentifier", "svc-42"),
              ("Version", "2.5.1"), ("SJFIVersion", "3.0.9")]),
            ("urn:kelvandra:names:ssm:1.0:management:scanCapability",
             [("ColorMode", "monochrome"), ("Resolution", "400"), ("Duplex", "false"), ("FileFormat", "TIFF")]),
        ])
        # Markup characters in values arrive escaped, not as markup.
        self.assertIn(b"Unit &lt;A&amp;B&gt;", body)

    def test_feeder_state_answers_the_configured_sequence(self):
        with Simulator("--dadf-original-exist", "false,false,true") as sim:
            seen = []
            for _ in range(4):
                objects = attributes(sim.get_attributes("scannerstatus.xml").final()[1])
                self.assertEqual(objects[0][0], "urn:kelvandra:names:ssm:1.0:management:scannerStatus")
                seen.append(dict(objects[0][1])["DADFOriginalExist"])
            # The device attributes query does not use up the sequence.
            sim.get_attributes()
        self.assertEqual(seen, ["false", "false", "true", "true"])

    def test_unknown_object_is_a_client_fault(self):
        body = template("scannerstatus.xml").replace(b":scannerStatus", b":nothing")
        with Simulator() as sim:
            status, answer = sim.call(PATH_STATUS, ACTION_GETATTR, body).final()
        self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")
        fault = child(parse_answer(answer), "Fault")
        self.assertEqual(child(fault, "faultcode").text, "env:Client")
        self.assertIn("unknown object", child(fault, "faultstring").text)


class AuthenticationTest(unittest.TestCase):
    def test_basic_credentials_password_first(self):
        b64 = lambda s: base64.b64encode(s.encode()).decode()  # noqa: E731
        cases = [
            ("password:user", authorization(), "HTTP/1.1 200 OK", "ok"),
            ("none sent", None, "HTTP/1.1 401 Unauthorized", "missing"),
            ("usual user:password order", "Basic " + b64("operator:s3cret:pw"), "HTTP/1.1 401 Unauthorized",
             "user-first"),
            ("wrong password", "Basic " + b64("nope:operator"), "HTTP/1.1 401 Unauthorized", "wrong"),
            ("not base64", "Basic %%%", "HTTP/1.1 401 Unauthorized", "malformed"),
            ("other scheme", "Bearer " + b64("s3cret:pw:operator"), "HTTP/1.1 401 Unauthorized", "malformed"),
        ]
        with Simulator() as sim:
            for name, header, want_status, want_auth in cases:
                with self.subTest(name):
                    req = build_request(PATH_STATUS, ACTION_GETATTR, template("getattr.xml"), auth=header)
                    reply = exchange(sim.port, req)
                    self.assertEqual(reply.status_line, want_status)
                    if want_status.endswith("401 Unauthorized"):
                        self.assertIn(b'WWW-Authenticate: Basic realm="ssm"', reply.raw)
                        self.assertTrue(reply.closed)
                    self.assertEqual(sim.records("request")[-1]["auth"], want_auth)

    def test_empty_password_still_carries_colon_and_user(self):
        with Simulator(password="") as sim:
            ok = sim.get_attributes(auth="Basic " + base64.b64encode(b":operator").decode())
            bad = sim.get_attributes(auth="Basic " + base64.b64encode(b"operator").decode())
        self.assertEqual(ok.status_line, "HTTP/1.1 200 OK")
        self.assertEqual(bad.status_line, "HTTP/1.1 401 Unauthorized")

    def test_without_configured_user_no_credentials_are_needed(self):
        with Simulator(user=None) as sim:
            reply = sim.get_attributes(auth="")
        self.assertEqual(reply.status_line, "HTTP/1.1 200 OK")


class RequestCheckTest(unittest.TestCase):
    """Requests the service refuses, and how."""

    def raw(self, sim, data):
        return exchange(sim.port, data)

    def test_refused_requests(self):
        body = template("getattr.xml")
        good = build_request(PATH_STATUS, ACTION_GETATTR, body, auth=authorization())

        def replace(old, new):
            return good.replace(old, new, 1)

        cases = [
            ("unquoted SOAPAction", replace(b'SOAPAction: "%s"' % ACTION_GETATTR.encode(),
                                            b"SOAPAction: " + ACTION_GETATTR.encode()), 500, "quoted"),
            ("SOAPAction missing", replace(b'SOAPAction: "%s"\r\n' % ACTION_GETATTR.encode(), b""), 500,
             "SOAPAction header missing"),
            ("action of another endpoint", build_request(PATH_JOB, ACTION_GETATTR, body, auth=authorization()),
             500, "is not served at"),
            ("unknown action", replace(b"#GetAttribute", b"#GetEverything"), 500, "unknown SOAPAction"),
            ("unknown path", build_request("/ssm/Nothing", ACTION_GETATTR, body, auth=authorization()), 404,
             "no endpoint"),
            ("GET", replace(b"POST ", b"GET "), 405, "method GET"),
            ("content type", replace(b"text/xml; charset=utf-8", b"application/soap+xml"), 415, "content type"),
            ("charset", replace(b"charset=utf-8", b"charset=iso-8859-1"), 415, "content type"),
            ("malformed XML", build_request(PATH_STATUS, ACTION_GETATTR, body[:-30], auth=authorization()), 500,
             "not well-formed"),
            ("body of another operation", build_request(PATH_STATUS, ACTION_GETATTR, jobstat_body("1"),
                                                        auth=authorization()), 500, "expected"),
            ("no envelope", build_request(PATH_STATUS, ACTION_GETATTR, b"<a/>", auth=authorization()), 500,
             "not a SOAP 1.1 Envelope"),
            ("chunked", replace(b"Content-Length: %d" % len(body), b"Transfer-Encoding: chunked"), 501,
             "Transfer-Encoding"),
            ("no length", replace(b"Content-Length: %d\r\n" % len(body), b""), 411, "Content-Length required"),
        ]
        with Simulator() as sim:
            for name, data, want, error in cases:
                with self.subTest(name):
                    if name == "no length":
                        data = data.split(b"\r\n\r\n")[0] + b"\r\n\r\n"
                    reply = self.raw(sim, data)
                    self.assertEqual(int(reply.status_line.split()[1]), want, reply.raw[:200])
                    self.assertIn(error, sim.records("request")[-1]["error"])
                    if want == 500:
                        parse_answer(reply.body)
            # The service still answers after all of these.
            self.assertEqual(sim.get_attributes().status_line, "HTTP/1.1 200 OK")

    def test_request_is_recorded_as_sent(self):
        body = template("getattr.xml")
        with Simulator() as sim:
            sim.get_attributes()
            rec = sim.records("request")[-1]
        self.assertEqual(rec["operation"], "GetAttribute")
        self.assertEqual(rec["path"], PATH_STATUS)
        self.assertEqual(rec["headers"], [
            ["Host", "127.0.0.1"], ["Connection", "Keep-Alive"], ["User-Agent", "pelvor"],
            ["Content-Type", "text/xml; charset=utf-8"], ["SOAPAction", '"%s"' % ACTION_GETATTR],
            ["Content-Length", str(len(body))], ["Authorization", authorization()]])
        self.assertEqual(rec["body"], body.decode())
        self.assertEqual(rec["status"], 200)


class TransportTest(unittest.TestCase):
    def test_keep_alive_with_a_standard_client(self):
        with Simulator() as sim:
            conn = http.client.HTTPConnection("127.0.0.1", sim.port, timeout=5)
            headers = {"Content-Type": "text/xml; charset=utf-8", "SOAPAction": '"%s"' % ACTION_GETATTR,
                       "Authorization": authorization()}
            for name in ("getattr.xml", "scannerstatus.xml"):
                conn.request("POST", PATH_STATUS, template(name), headers)
                resp = conn.getresponse()
                data = resp.read()
                self.assertEqual(resp.status, 200)
                self.assertEqual(int(resp.getheader("Content-Length")), len(data))
                parse_answer(data)
            conn.close()
            clients = {r["client"] for r in sim.records("request")}
        self.assertEqual(len(clients), 1, "both requests on one connection")

    @unittest.skipUnless(socket.has_ipv6, "no IPv6")
    def test_ipv6_loopback(self):
        with Simulator(host="::1") as sim:
            reply = sim.get_attributes()
            client = sim.records("request")[-1]["client"]
        self.assertEqual(reply.status_line, "HTTP/1.1 200 OK")
        self.assertTrue(client.startswith("[::1]:"))


class JobOperationsTest(unittest.TestCase):
    def setUp(self):
        self.share = tempfile.mkdtemp(prefix="sim-share-")
        self.addCleanup(shutil.rmtree, self.share, True)

    def test_job_ids_status_and_cancel(self):
        jt = fill_job_template("smb://127.0.0.1/Scans")
        with Simulator("--first-job-id", "41", "--schedule", "created:2", "--sheets", "1", share=self.share) as sim:
            first = sim.start_job(jt)
            second = sim.start_job(jt)
            self.assertEqual((first, second), ("41", "42"))
            statuses = [text_of(sim.job_list("42").final()[1], "GetJobListResponse", "JobInfo", "Status")
                        for _ in range(2)]
            self.assertEqual(statuses, ["created", "created"])
            # An empty id lists every job, newest first.
            resp = child(parse_answer(sim.job_list("").final()[1]), "GetJobListResponse")
            self.assertEqual([child(j, "JobID").text for j in resp], ["42", "41"])
            # An unknown id lists nothing.
            self.assertEqual(len(child(parse_answer(sim.job_list("99").final()[1]), "GetJobListResponse")), 0)

            status, body = sim.cancel("41").final()
            self.assertEqual(status, "HTTP/1.1 200 OK")
            self.assertEqual(text_of(body, "OperateJobResponse", "JobInfo", "Status"), "canceled")
            self.assertEqual(text_of(sim.job_list("41").final()[1], "GetJobListResponse", "JobInfo", "Status"),
                             "canceled")
            status, body = sim.cancel("77").final()
            self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")
            self.assertIn("no job", text_of(body, "Fault", "faultstring"))
            # A canceled job delivers nothing.
            sim.poll_until("42", {"completed"})
            pages = sim.records("page")
        self.assertEqual({p["job_id"] for p in pages}, {"42"})

    def test_empty_job_id_answer(self):
        with Simulator("--empty-job-id", share=self.share) as sim:
            status, body = sim.execute(fill_job_template("smb://127.0.0.1/Scans")).final()
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(text_of(body, "ExecuteJobTemplateResponse", "JobInfo", "JobID"), "")

    def test_refused_job_template_is_a_client_fault_and_recorded(self):
        jt = fill_job_template("ftp://127.0.0.1:2157", user="", resolution=1200)
        with Simulator() as sim:
            status, body = sim.execute(jt).final()
            rec = sim.records("job_template")[-1]
            requests = sim.records("request")
        self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")
        text = text_of(body, "Fault", "faultstring")
        self.assertIn("Invalid job template", text)
        self.assertIn("FTP delivery needs OperatornamePassword", text)
        self.assertIn("Resolution 1200x1200/dpi outside 1..600 dpi", text)
        self.assertIsNone(rec["job_id"])
        self.assertEqual(rec["template"], jt.decode())
        self.assertEqual(len(rec["errors"]), 2)
        self.assertEqual(requests[-1]["operation"], "ExecuteJobTemplate")

    def test_encoded_template_must_be_base64(self):
        body = template("xjt.xml").replace(b"</jtm:Encoded>", b"not*base64</jtm:Encoded>")
        with Simulator() as sim:
            status, answer = sim.call(PATH_EXECUTE, ACTION_EXECUTE, body).final()
        self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")
        self.assertIn("not base64", text_of(answer, "Fault", "faultstring"))

    def test_job_list_without_job_id_element(self):
        body = template("jobstat.xml").replace(b"<job:JobID></job:JobID>", b"")
        with Simulator() as sim:
            status, _ = sim.call(PATH_JOB, ACTION_JOBLIST, body).final()
        self.assertEqual(status, "HTTP/1.1 500 Internal Server Error")


if __name__ == "__main__":
    unittest.main()
