/*
 * Fills one result in two independent halves: endWith leaves the message alone, explain the
 * outcome.
 */
#include "engine/operation_result.h"

#include "engine/text_format.h"

Outcome OperationReport::endWith(Outcome outcome, const char* subject, DWORD error) {
    result.outcome = outcome;
    if (!copyText(result.subject, sizeof result.subject, subject ? subject : "")) result.subject[0] = '\0';
    result.error = error;
    return outcome;
}

PlayerMessage& OperationReport::explain(Message id, const char* first, const char* second, const char* third) {
    // Replaces the whole message, so programs and files are added afterwards, through the
    // reference.
    result.message = PlayerMessage(id, {first, second, third});
    return result.message;
}
