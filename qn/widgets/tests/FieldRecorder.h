#pragma once

#include "qn/widgets/QNField.h"

#include <string>
#include <vector>

namespace qntest {

// Every text each of a field's signals carried.
struct FieldRecorder
{
    explicit FieldRecorder(qn::Field& field)
    {
        observer.when(field.textChanged).call([this](const std::string& t) { changed.push_back(t); });
        observer.when(field.editingFinished).call([this](const std::string& t) { finished.push_back(t); });
    }
    std::vector<std::string> changed, finished;
    zk::Observer<FieldRecorder> observer{ this };
};

} // namespace qntest
