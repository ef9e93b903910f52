// tiktal panel RESOURCE [--listen ADDRESS:PORT]: the soft front panel of one session.
#include <signal.h>

#include <iostream>
#include <thread>

#include "commands.h"
#include "panel.h"
#include "system.h"

namespace cli {

int panelCommand(const Options& options) {
    const panel::Listen listen = panel::parseListen(options.listen);
    holdInterrupts();  // before the server's threads, so that each leaves them to the waiter
    signal(SIGPIPE, SIG_IGN);
    panel::Panel front(options.resource, false, true);
    try {
        front.bind(listen);
    } catch (const std::runtime_error& error) {
        std::cerr << "tiktal: " << error.what() << std::endl;
        return 1;  // the session is closed on the way out
    }
    if (!panel::isLoopback(listen.address))
        std::cerr << "tiktal: WARNING: the panel listens on " << listen.address
                  << ", not a loopback address: whoever reaches it with the token controls the session" << std::endl;
    std::cout << "panel at " << front.url() << std::endl;
    std::thread waiter([&front] {
        waitForInterrupt();
        front.stop();
    });
    // Serving ends when the waiter stops it, or when it failed: then no interrupt may ever come.
    const bool served = front.serve();
    if (served) waiter.join();
    else waiter.detach();
    front.close();
    return served ? 0 : 1;
}

}  // namespace cli
