/*
 * Lets the user pick files in a Qt dialog without blocking the event loop: the coroutine waits
 * until the dialog finishes or is destroyed, then returns the chosen paths as attachments, or an
 * empty list when nothing was accepted.
 */
#include "ui/escolher_anexos.h"

#include "base/assincrono.h"

#include <QFileDialog>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<QList<Anexo>> escolherAnexos(QWidget* pai) {
    QPointer<QFileDialog> dialogo = new QFileDialog(pai);
    dialogo->setOption(QFileDialog::DontUseNativeDialog);
    dialogo->setFileMode(QFileDialog::ExistingFiles);
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setLabelText(QFileDialog::Accept, u"Anexar"_s);

    // Closed either way, or gone with its parent: both end the wait.
    Completador<int> fim;
    QObject::connect(dialogo, &QDialog::finished, dialogo,
                     [fim](int r) mutable { fim.concluir(r); });
    QObject::connect(dialogo, &QObject::destroyed,
                     [fim]() mutable { fim.concluir(int(QDialog::Rejected)); });
    dialogo->open();
    const int resultado = co_await fim;

    // The guarded pointer is null when the dialog went with its parent during the wait.
    QList<Anexo> anexos;
    if (!dialogo)
        co_return anexos;
    if (resultado == QDialog::Accepted) {
        for (const QString& caminho : dialogo->selectedFiles())
            anexos << Anexo(caminho);
    }
    dialogo->deleteLater();
    co_return anexos;
}
