"""The SOAP 1.1 side of the scanner's management service: operations, their endpoints and
actions, request envelope checks, and the answer documents."""

import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

ENV_NS = "http://schemas.xmlsoap.org/soap/envelope/"
NS_BASE = "http://www.kelvandra.com"

STATUS_CONFIG_NS = NS_BASE + "/2003/12/ssm/management/statusConfig"
JOB_NS = NS_BASE + "/2003/12/ssm/management/job"
JOB_TEMPLATE_MGMT_NS = NS_BASE + "/2005/12/ssm/management/jobTemplate"

# operation -> (endpoint path, namespace of the operation element)
OPERATIONS = {
    "GetAttribute": ("/ssm/Management/StatusConfig", STATUS_CONFIG_NS),
    "GetJobList": ("/ssm/Management/Job", JOB_NS),
    "OperateJob": ("/ssm/Management/Job", JOB_NS),
    "ExecuteJobTemplate": ("/ssm/Management/JobTemplate/Execution", JOB_TEMPLATE_MGMT_NS),
}

OBJECT_PREFIX = "urn:kelvandra:names:ssm:1.0:management:"
DEVICE_INFO = OBJECT_PREFIX + "deviceInfo"
SCAN_CAPABILITY = OBJECT_PREFIX + "scanCapability"
SCANNER_STATUS = OBJECT_PREFIX + "scannerStatus"

# The XML declaration every answer begins with, exactly.
DECLARATION = '<?xml version="1.0" ?>'


def soap_action(operation):
    """The SOAPAction URI of an operation (without quotes)."""
    return OPERATIONS[operation][1] + "#" + operation


def paths():
    return {p for p, _ in OPERATIONS.values()}


class SoapFault(Exception):
    """A request the service refuses: answered with HTTP 500 and a SOAP fault."""

    def __init__(self, code, text):
        super().__init__(text)
        self.code = code  # "Client" or "Server"
        self.text = text


def operation_for(path, action_header):
    """Checks the SOAPAction header against the endpoint; returns the operation name.
    The header must be the quoted action URI of an operation served at this path."""
    if action_header is None:
        raise SoapFault("Client", "SOAPAction header missing")
    value = action_header.strip()
    if len(value) < 2 or value[0] != '"' or value[-1] != '"':
        raise SoapFault("Client", "SOAPAction must be a quoted URI: %s" % value)
    action = value[1:-1]
    for op, (op_path, _) in OPERATIONS.items():
        if soap_action(op) == action:
            if op_path != path:
                raise SoapFault("Client", "SOAPAction %s is not served at %s" % (action, path))
            return op
    raise SoapFault("Client", "unknown SOAPAction %s" % action)


def operation_element(body, operation):
    """Parses a request envelope and returns the operation element inside env:Body."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        raise SoapFault("Client", "request is not well-formed XML: %s" % e)
    if root.tag != "{%s}Envelope" % ENV_NS:
        raise SoapFault("Client", "request root is %s, not a SOAP 1.1 Envelope" % root.tag)
    bodies = root.findall("{%s}Body" % ENV_NS)
    if len(bodies) != 1:
        raise SoapFault("Client", "the Envelope must hold exactly one Body")
    children = list(bodies[0])
    if len(children) != 1:
        raise SoapFault("Client", "the Body must hold exactly one operation element")
    expected = "{%s}%s" % (OPERATIONS[operation][1], operation)
    if children[0].tag != expected:
        raise SoapFault("Client", "the Body holds %s, expected %s" % (children[0].tag, expected))
    return children[0]


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


def envelope(inner):
    """A whole answer document: the exact declaration, one envelope with an env:Body child, and
    CR LF after the closing tag (clients read until they see the envelope's end and a line end)."""
    return ("%s\r\n<env:Envelope xmlns:env=\"%s\">\r\n<env:Body>\r\n%s\r\n</env:Body>\r\n"
            "</env:Envelope>\r\n" % (DECLARATION, ENV_NS, inner)).encode("utf-8")


def fault_document(fault):
    return envelope("<env:Fault>\r\n<faultcode>env:%s</faultcode>\r\n<faultstring>%s</faultstring>\r\n"
                    "</env:Fault>" % (fault.code, escape(fault.text)))


def get_attribute_response(objects):
    """objects: list of (object name, [(attribute name, value), ...])."""
    parts = ['<GetAttributeResponse xmlns="%s">' % STATUS_CONFIG_NS]
    for name, attributes in objects:
        parts.append("<Object name=%s>" % quoteattr(name))
        for attr, value in attributes:
            parts.append("<Attribute name=%s>%s</Attribute>" % (quoteattr(attr), escape(value)))
        parts.append("</Object>")
    parts.append("</GetAttributeResponse>")
    return envelope("\r\n".join(parts))


def execute_job_template_response(job_id):
    return envelope('<ExecuteJobTemplateResponse xmlns="%s">\r\n<JobInfo>\r\n<JobID>%s</JobID>\r\n'
                    '</JobInfo>\r\n</ExecuteJobTemplateResponse>' % (JOB_TEMPLATE_MGMT_NS, escape(job_id)))


def _job_info(job_id, status, fault_reason):
    text = "<JobInfo>\r\n<JobID>%s</JobID>\r\n<Status>%s</Status>\r\n" % (escape(job_id), escape(status))
    if fault_reason:
        text += "<FaultReason>%s</FaultReason>\r\n" % escape(fault_reason)
    return text + "</JobInfo>"


def get_job_list_response(jobs):
    """jobs: list of (job id, status word, fault reason or None)."""
    inner = "\r\n".join(_job_info(*j) for j in jobs)
    return envelope('<GetJobListResponse xmlns="%s">\r\n%s\r\n</GetJobListResponse>' % (JOB_NS, inner))


def operate_job_response(job_id, status):
    return envelope('<OperateJobResponse xmlns="%s">\r\n%s\r\n</OperateJobResponse>'
                    % (JOB_NS, _job_info(job_id, status, None)))
