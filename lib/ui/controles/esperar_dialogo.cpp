#include "ui/controles/esperar_dialogo.h"

#include "base/assincrono.h"

#include <QDialog>

QCoro::Task<int> esperarDialogo(QDialog* dialogo) {
    // Closed either way, or gone with its parent: both end the wait.
    Completador<int> fim;
    QObject::connect(dialogo, &QDialog::finished, dialogo,
                     [fim](int r) mutable { fim.concluir(r); });
    QObject::connect(dialogo, &QObject::destroyed,
                     [fim]() mutable { fim.concluir(int(QDialog::Rejected)); });
    dialogo->open();
    co_return co_await fim;
}
