#pragma once
// Answers the program's message boxes and file dialogs during a widget test, and records
// what was asked. Answers are taken from a queue in order; with an empty queue a box gets
// its "no/cancel" answer and a dialog is cancelled.
//
//   PromptRecorder prompts;
//   prompts.answer_paths({dir.file("out.pdf")});   // the next file dialog chooses this
//   page._run();
//   ASSERT_EQ(prompts.asked.size(), 1);
//   EXPECT_EQ(prompts.asked[0].kind, prompts::Kind::SaveFile);

#include "app/prompts.h"

#include <QList>
#include <deque>

namespace folvio::testing {

class PromptRecorder {
public:
    PromptRecorder()
    {
        prompts::set_responder([this](const prompts::Request& request) {
            asked << request;
            if (answers.empty())
                return prompts::Answer{QMessageBox::Cancel, {}, {}};
            prompts::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~PromptRecorder() { prompts::set_responder({}); }
    PromptRecorder(const PromptRecorder&) = delete;
    PromptRecorder& operator=(const PromptRecorder&) = delete;

    void answer_button(QMessageBox::StandardButton button) { answers.push_back({button, {}, {}}); }
    void answer_paths(const QStringList& paths) { answers.push_back({QMessageBox::Ok, paths, {}}); }
    void answer_color(const QColor& color) { answers.push_back({QMessageBox::Ok, {}, color}); }

    // The requests of one kind, in order.
    QList<prompts::Request> of_kind(prompts::Kind kind) const
    {
        QList<prompts::Request> out;
        for (const prompts::Request& r : asked)
            if (r.kind == kind)
                out << r;
        return out;
    }

    QList<prompts::Request> asked;
    std::deque<prompts::Answer> answers;
};

}  // namespace folvio::testing
