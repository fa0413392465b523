// Endpoints and SOAPAction values of the scanner's management service operations.
#pragma once

// The management namespace base that every SOAPAction value starts with.
constexpr char kManagementNamespace[] = "http://www.kelvandra.com";

constexpr char kStatusConfigPath[] = "/ssm/Management/StatusConfig";
constexpr char kJobPath[] = "/ssm/Management/Job";
constexpr char kJobTemplateExecutionPath[] = "/ssm/Management/JobTemplate/Execution";

// Appended to the namespace base.
constexpr char kGetAttributeAction[] = "/2003/12/ssm/management/statusConfig#GetAttribute";
constexpr char kGetJobListAction[] = "/2003/12/ssm/management/job#GetJobList";
constexpr char kOperateJobAction[] = "/2003/12/ssm/management/job#OperateJob";
constexpr char kExecuteJobTemplateAction[] = "/2005/12/ssm/management/jobTemplate#ExecuteJobTemplate";

// Where a job id goes in the GetJobList and OperateJob (cancel) request templates.
constexpr char kJobIdMarker[] = "</job:JobID>";
constexpr char kCancelJobMarker[] = "</job:Cancel>";
