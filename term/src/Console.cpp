// Shared parts of the console interface.
#include "term/Console.h"

namespace marlune::term {

KeyWord Console::readKey() {
    for (;;) {
        const KeyRead read = pollKey(forever);
        if (read.status == KeyStatus::Key)
            return read.key;
        if (read.status == KeyStatus::Exhausted)
            throw InputExhausted("no more keys: the key input has ended");
    }
}

} // namespace marlune::term
