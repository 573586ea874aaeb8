#include "app/operation_outcome.h"

namespace ostrel {

void ShowFailure(DialogHost& host, const Error& error) {
    if (error.isResult) {
        host.AfxMessageBox(Describe(error));
    } else {
        host.ErrorBox(Describe(error));
    }
}

bool ShowOperationOutcome(DialogHost& host, const OperationResult& outcome) {
    if (!outcome) {
        ShowFailure(host, outcome.error());
        return false;
    }
    if (!outcome->empty()) {
        host.AfxMessageBox(*outcome);
    }
    return true;
}

} // namespace ostrel
