// Listed tools whose function is still to come: every call fails after its arguments parse.
#include "tools/bodies.hpp"

namespace zelk::mcp::tools {

Outcome report_cost(const ServerContext&, const ReportCostParams&) {
  return std::unexpected(Error{"zelk.report_cost is not implemented yet."});
}

Outcome generate_compliance_report(const ServerContext&, const GenerateComplianceReportParams&) {
  return std::unexpected(Error{"zelk.generate_compliance_report is not implemented yet."});
}

}  // namespace zelk::mcp::tools
