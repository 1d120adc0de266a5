#include "tabs/worker_task.hpp"

#include <boost/asio/post.hpp>

#include "runtime/spawn.hpp"
#include "tabs/worker.hpp"

namespace tarnwick::tabs {

namespace {

// Items handled back to back before the task lets other tasks on its thread
// run; the task does not pause, it only steps aside.
constexpr int kItemsPerTurn = 512;

runtime::Task<void> run_worker(TabReceiver receiver, std::shared_ptr<TabState> tab) {
    TabWorker worker(std::move(tab));
    server::log_entry::SourcedLogEntry item;
    int turn = 0;
    for (;;) {
        switch (receiver.try_receive(item)) {
            case runtime::ReceiveStatus::Item:
                worker.on_item(std::move(item));
                if (++turn == kItemsPerTurn) {
                    turn = 0;
                    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                               boost::asio::use_awaitable);
                }
                break;
            case runtime::ReceiveStatus::Empty:
                turn = 0;
                if (worker.on_idle() == TabWorker::IdleOutcome::Pause)
                    co_await runtime::sleep_for(kIdlePause);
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
