#include "dados/compactacao_do_projeto.h"

#include "base/assincrono.h"
#include "base/relogio.h"
#include "dados/sincronizacao.h"

#include <QThread>

#include <atomic>
#include <exception>
#include <memory>

// Named, not anonymous: moc writes this class's members outside any namespace block.
namespace compactacao_detalhe {

// One packing on a thread of its own. The object itself lives on the caller's thread, so the
// signals it emits from run() are queued to receivers there.
class _ThreadDoZip : public QThread {
    Q_OBJECT
public:
    _ThreadDoZip(QString pasta, qint64 agora, std::shared_ptr<std::atomic<bool>> cancelar)
        : m_pasta(std::move(pasta)), m_agora(agora),
          m_cancelar(cancelar ? std::move(cancelar) : std::make_shared<std::atomic<bool>>(false)) {}
    // Never left running: a frame torn down mid-packing cancels it and waits for the thread,
    // which ends at the next file or the next block libzip encodes.
    ~_ThreadDoZip() override {
        *m_cancelar = true;
        wait();
    }

    // Read only after finished(): the thread wrote them before it ended.
    QByteArray zip;
    std::exception_ptr falha;

signals:
    void progrediu(double feito);

protected:
    void run() override {
        try {
            zip = Sincronizacao::compactarProjeto(
                m_pasta, m_agora, [this](double feito) { emit progrediu(feito); },
                m_cancelar.get());
        } catch (...) {
            falha = std::current_exception();
        }
    }

private:
    const QString m_pasta;
    const qint64 m_agora;
    // Shared with the caller, who may set it; never changes owner while the thread runs.
    const std::shared_ptr<std::atomic<bool>> m_cancelar;
};

} // namespace compactacao_detalhe

QCoro::Task<QByteArray>
CompactacaoDoProjeto::compactarProjeto(QString pasta, std::function<void(double)> progresso,
                                       std::shared_ptr<std::atomic<bool>> cancelar) {
    // The clock seam is read here, on the caller's thread.
    auto trabalho = std::make_unique<compactacao_detalhe::_ThreadDoZip>(pasta, Relogio::epochS(),
                                                                         std::move(cancelar));
    Completador<> acabou;
    // The receiver is the thread object, which lives here: both arrive queued on this loop.
    QObject::connect(trabalho.get(), &QThread::finished, trabalho.get(),
                     [acabou]() mutable { acabou.concluir(); });
    if (progresso)
        QObject::connect(trabalho.get(), &compactacao_detalhe::_ThreadDoZip::progrediu,
                         trabalho.get(), progresso);
    trabalho->start();
    co_await acabou;
    if (trabalho->falha)
        std::rethrow_exception(trabalho->falha);
    co_return std::move(trabalho->zip);
}

#include "compactacao_do_projeto.moc"
