// Whose a goods request is, for the mark stored before it leaves: a program
// told apart from every other that ran on this computer (host name, process
// id and the moment the process began), and which of its requests. A release
// of a held product asks whether the mark's owner still waits for the answer.
#pragma once

#include <string>
#include <string_view>

namespace lark {

// "<host>/<pid>/<start>" of a running process of this computer; "" when there
// is none with that id.
std::string program_identity(int pid);

// The local time a mark made now names, "YYYY-MM-DD hh:mm:ss".
std::string goods_request_time_now();

// A new owner for a goods request of this program, waited on from now until
// goods_request_settled: "<identity>/<serial>".
std::string new_goods_request_owner();
void goods_request_settled(const std::string& owner);

// Who may still wait for the answer to the request of `owner`.
enum class GoodsRequestSender {
  Gone,          // nobody: the request was settled, or its program ended
  ThisProgram,   // this program, which has not settled it yet
  Running,       // another program of this computer, still running
  OtherComputer  // a program of another computer, which cannot be looked at
};
GoodsRequestSender goods_request_sender(std::string_view owner);
// The computer an owner names; "" when it names none.
std::string goods_request_host(std::string_view owner);

// Whether a program still waits for the answer to the request of `owner`:
// this one while it has not settled it, another while the same process runs.
// A program of another computer cannot be looked at and counts as waiting.
bool goods_request_waited_on(std::string_view owner);
// Whether `owner` is a request of this program.
bool own_goods_request(std::string_view owner);

}  // namespace lark
