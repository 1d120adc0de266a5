#include "lib/runtime_runner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "runtime/runtime.hpp"

namespace tarnwick::lib {

void RuntimeRunner::spawn(std::function<void()> task) {
    // A task still queued when the runtime shuts down is destroyed unrun.
    boost::asio::post(runtime_.context(), std::move(task));
}

}  // namespace tarnwick::lib
