#include "tabs/worker_task.hpp"

#include <boost/asio/post.hpp>
#include <vector>

#include "runtime/channel_async.hpp"
#include "runtime/spawn.hpp"
#include "tabs/worker.hpp"

namespace tarnwick::tabs {

namespace {

// Items handed on together before the task lets other tasks on its thread
// run; the task does not pause, it only steps aside. The lines are read and
// stored beside the task (see `TabWorker::dispatch`).
constexpr std::size_t kItemsPerTurn = 2048;

runtime::Task<void> run_worker(TabReceiver receiver, std::shared_ptr<TabState> tab) {
    TabWorker worker(std::move(tab));
    server::log_entry::SourcedLogEntry item;
    // What is queued now is handed on as one batch (a turn at most), read
    // in chunks on other threads and stored in order.
    std::vector<server::log_entry::SourcedLogEntry> batch;
    batch.reserve(kItemsPerTurn);
    for (;;) {
        runtime::ReceiveStatus status;
        while ((status = receiver.try_receive(item)) == runtime::ReceiveStatus::Item) {
            batch.push_back(std::move(item));
            if (batch.size() == kItemsPerTurn)
                break;
        }
        if (!batch.empty()) {
            worker.dispatch(batch);
            const bool full_turn = batch.size() == kItemsPerTurn;
            batch.clear();
            if (full_turn) {
                co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                           boost::asio::use_awaitable);
                continue;
            }
        }
        switch (status) {
            case runtime::ReceiveStatus::Item:
                break;
            case runtime::ReceiveStatus::Empty:
                if (worker.on_idle() == TabWorker::IdleOutcome::Pause)
                    co_await runtime::pause_unless_full(receiver, kIdlePause);
                break;
            case runtime::ReceiveStatus::Disconnected:
                worker.on_disconnected();
                co_return;
        }
    }
}

}  // namespace

runtime::TaskHandle spawn_tab_worker(runtime::Runtime& runtime, TabReceiver receiver,
                                     std::shared_ptr<TabState> tab) {
    std::string name = "tab worker " + tab->id;
    auto shared_receiver = std::make_shared<TabReceiver>(std::move(receiver));
    return runtime::spawn(runtime, std::move(name),
                          [shared_receiver, tab = std::move(tab)]() mutable {
                              return run_worker(std::move(*shared_receiver), std::move(tab));
                          });
}

}  // namespace tarnwick::tabs
