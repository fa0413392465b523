"""The scanner's management service: checks each HTTP request the way the scanner does (method,
endpoint, Basic authentication, content type, SOAPAction, envelope), runs the operation against
the device and its jobs, records it, and picks the faults its answer is written with."""

import base64
import binascii
import itertools
import threading

import sim_soap as soap
from sim_http import Answer, Faults, NO_FAULTS
from sim_jobtemplate import check_job_template, decode_encoded

REALM = "ssm"


class Device:
    """The device's attributes, grouped into the objects that GetAttribute serves.
    DADFOriginalExist is a sequence: each query takes the next value, the last one repeats."""

    def __init__(self, cfg):
        self.info = {
            soap.DEVICE_INFO: [("Name", cfg.name), ("Vendor", cfg.vendor),
                               ("ServiceIdentifier", cfg.service_identifier), ("Version", cfg.version),
                               ("SJFIVersion", cfg.sjfi_version)],
            soap.SCAN_CAPABILITY: [("ColorMode", cfg.color_mode), ("Resolution", cfg.resolution),
                                   ("Duplex", cfg.duplex), ("FileFormat", cfg.file_format)],
            soap.SCANNER_STATUS: [("DADFOriginalExist", None)],
        }
        self.dadf = [v.strip() for v in cfg.dadf_original_exist.split(",")] or ["true"]
        self.dadf_queries = 0
        self.lock = threading.Lock()

    def attributes(self):
        """Flat dict of the static attributes (for the job template check)."""
        return {k: v for obj in (soap.DEVICE_INFO, soap.SCAN_CAPABILITY) for k, v in self.info[obj]}

    def read(self, obj, names):
        """Values of the named attributes of an object (all of them when names is empty); unknown
        attribute names are left out."""
        known = dict(self.info[obj])
        result = []
        for name in names or [k for k, _ in self.info[obj]]:
            if name not in known:
                continue
            value = known[name]
            if name == "DADFOriginalExist":
                with self.lock:
                    value = self.dadf[min(self.dadf_queries, len(self.dadf) - 1)]
                    self.dadf_queries += 1
            result.append((name, value))
        return result


class FaultSelector:
    """Which requests get the transport faults: those of the chosen operations (all when none are
    chosen), and of these only the first `count` (all when count is 0)."""

    def __init__(self, ops, count):
        self.ops = set(ops) if ops else None
        self.count = count
        self.matched = 0
        self.lock = threading.Lock()

    def active(self, op):
        if self.ops is not None and op not in self.ops:
            return False
        with self.lock:
            self.matched += 1
            return self.count == 0 or self.matched <= self.count


def _fault_answer(fault):
    return Answer(500, soap.fault_document(fault))


def _find(el, ns, name):
    return el.find(".//{%s}%s" % (ns, name))


class ScannerService:
    def __init__(self, cfg, recorder, jobs):
        self.cfg = cfg
        self.rec = recorder
        self.jobs = jobs
        self.device = Device(cfg)
        self.selector = FaultSelector(cfg.fault_ops, cfg.fault_count)
        self.faults = Faults(delay=cfg.answer_delay, split=cfg.split_writes, split_pause=cfg.split_pause,
                             continue_100=cfg.continue_100, http10=cfg.http10, never_end=cfg.never_end)
        self.seq = itertools.count(1)

    def check_auth(self, header):
        """"ok", "not-required", "missing", "malformed", "user-first" (the usual Basic order, which
        this service does not take) or "wrong". The service expects base64 of password:user."""
        if self.cfg.user is None:
            return "not-required"
        if header is None:
            return "missing"
        scheme, _, token = header.strip().partition(" ")
        if scheme.lower() != "basic" or not token.strip():
            return "malformed"
        try:
            decoded = base64.b64decode(token.strip(), validate=True)
        except (binascii.Error, ValueError):
            return "malformed"
        user, password = self.cfg.user, self.cfg.password
        for enc in ("utf-8", "cp1252"):
            try:
                if decoded == (password + ":" + user).encode(enc):
                    return "ok"
                if decoded == (user + ":" + password).encode(enc):
                    return "user-first"
            except UnicodeEncodeError:
                continue
        return "wrong"

    def on_bad_request(self, client, error):
        self.rec.write("request", seq=next(self.seq), client=client, status=error.status, error=error.text)

    def handle(self, req):
        rec = {"seq": next(self.seq), "client": req.client, "method": req.method, "path": req.target,
               "version": req.version, "headers": req.headers,
               "body": req.body.decode("utf-8", "replace")}
        answer, faults = self._handle(req, rec)
        rec["status"] = answer.status
        if faults is not NO_FAULTS:
            rec["faults"] = faults.names()
        self.rec.write("request", **rec)
        return answer, faults

    def _handle(self, req, rec):
        if req.method != "POST":
            rec["error"] = "method %s" % req.method
            return Answer(405, b"POST only\n", "text/plain", [("Allow", "POST")]), NO_FAULTS
        if req.target not in soap.paths():
            rec["error"] = "no endpoint %s" % req.target
            return Answer(404, b"no such endpoint\n", "text/plain"), NO_FAULTS
        rec["auth"] = self.check_auth(req.header("Authorization"))
        if rec["auth"] not in ("ok", "not-required"):
            rec["error"] = "authentication %s" % rec["auth"]
            return self._unauthorized(), NO_FAULTS
        ctype = req.header("Content-Type") or ""
        media, *params = [p.strip() for p in ctype.split(";")]
        charset = [p.split("=", 1)[1].strip().strip('"').lower() for p in params if p.lower().startswith("charset=")]
        if media.lower() != "text/xml" or charset and charset[0] != "utf-8":
            rec["error"] = "content type %r" % ctype
            return Answer(415, b"text/xml; charset=utf-8 expected\n", "text/plain"), NO_FAULTS
        try:
            op = soap.operation_for(req.target, req.header("SOAPAction"))
            rec["operation"] = op
            el = soap.operation_element(req.body, op)
        except soap.SoapFault as f:
            rec["error"] = f.text
            return _fault_answer(f), NO_FAULTS

        faults = self.faults if self.selector.active(op) else NO_FAULTS
        if faults is not NO_FAULTS and self.cfg.force_401:
            rec["injected"] = "401"
            return self._unauthorized(), faults
        if faults is not NO_FAULTS and self.cfg.fault_500:
            rec["injected"] = "500"
            return _fault_answer(soap.SoapFault("Server", "Simulated internal error")), faults
        try:
            body = getattr(self, "_op_" + op)(el, rec)
        except soap.SoapFault as f:
            rec["error"] = f.text
            return _fault_answer(f), faults
        return Answer(200, body), faults

    def _unauthorized(self):
        return Answer(401, b"<html><body>401 Unauthorized</body></html>\n", "text/html",
                      [("WWW-Authenticate", 'Basic realm="%s"' % REALM)])

    # Operations: each returns the answer document or raises SoapFault.

    def _op_GetAttribute(self, el, rec):
        objects = []
        for obj in el:
            if obj.tag != "{%s}Object" % soap.STATUS_CONFIG_NS:
                raise soap.SoapFault("Client", "unexpected element %s in GetAttribute" % obj.tag)
            name = obj.get("name")
            if name not in self.device.info:
                raise soap.SoapFault("Client", "unknown object %s" % name)
            names = []
            for a in obj:
                if a.tag != "{%s}Attribute" % soap.STATUS_CONFIG_NS or not a.get("name"):
                    raise soap.SoapFault("Client", "unexpected element %s in Object" % a.tag)
                names.append(a.get("name"))
            objects.append((name, self.device.read(name, names)))
        if not objects:
            raise soap.SoapFault("Client", "GetAttribute names no Object")
        if self.cfg.answer_objects:
            objects = objects[:self.cfg.answer_objects]
        rec["objects"] = [o[0] for o in objects]
        return soap.get_attribute_response(objects)

    def _op_ExecuteJobTemplate(self, el, rec):
        encoded = _find(el, soap.JOB_TEMPLATE_MGMT_NS, "Encoded")
        if encoded is None:
            raise soap.SoapFault("Client", "ExecuteJobTemplate without an Encoded job template")
        data = decode_encoded(encoded.text)
        if data is None:
            self.rec.write("job_template", seq=rec["seq"], job_id=None, template=None, values={},
                           errors=["the job template is not base64"])
            raise soap.SoapFault("Client", "Invalid job template: not base64")
        values, errors = check_job_template(data, self.device.attributes())
        job = None if errors else self.jobs.start_job(values)
        self.rec.write("job_template", seq=rec["seq"], job_id=job.id if job else None,
                       template=data.decode("utf-8", "replace"), values=values, errors=errors)
        if errors:
            raise soap.SoapFault("Client", "Invalid job template: " + "; ".join(errors))
        rec["job_id"] = job.id
        return soap.execute_job_template_response("" if self.cfg.empty_job_id else job.id)

    def _op_GetJobList(self, el, rec):
        id_el = _find(el, soap.JOB_NS, "JobID")
        if id_el is None:
            raise soap.SoapFault("Client", "GetJobList without a JobID")
        job_id = (id_el.text or "").strip()
        rec["job_id"] = job_id
        jobs = self.jobs.poll(job_id)
        rec["reported"] = [j[1] for j in jobs]
        return soap.get_job_list_response(jobs)

    def _op_OperateJob(self, el, rec):
        cancel = _find(el, soap.JOB_NS, "Cancel")
        if cancel is None:
            raise soap.SoapFault("Client", "OperateJob without a Cancel operation")
        job_id = (cancel.text or "").strip()
        rec["job_id"] = job_id
        status = self.jobs.cancel(job_id)
        if status is None:
            raise soap.SoapFault("Client", "no job %r" % job_id)
        return soap.operate_job_response(job_id, status)

