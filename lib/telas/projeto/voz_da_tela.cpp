#include "telas/projeto/voz_da_tela.h"

#include "base/assincrono.h"
#include "nucleo/config_remota.h"
#include "nucleo/guardar.h"
#include "ui/voz/camada_orvi.h"
#include "voz/dispositivos_de_voz.h"

#include <QApplication>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Ends a voice session for good, then makes it silent and lets it go. The session has no
// parent: it outlives the screen that let go of it until this is done.
QCoro::Task<> _encerrar(QPointer<SessaoVoz> sessao) {
    if (!sessao)
        co_return;
    co_await sessao->encerrar();
    if (sessao) {
        sessao->dispose();
        sessao->deleteLater();
    }
}

} // namespace

VozDaTela::VozDaTela(QWidget* tela, QString chaveTrabalhando)
    : QObject(tela), m_tela(tela), m_chaveTrabalhando(std::move(chaveTrabalhando)) {}

VozDaTela::~VozDaTela() {
    if (SessaoVoz* s = m_sessao) {
        m_sessao = nullptr;
        s->aoPedido = nullptr;
        rodarSolto(_encerrar(s), u"voz"_s);
    }
}

void VozDaTela::abrir(SessaoVoz::Abrir abrir, AoPedido aoPedido, std::function<void()> reabrir) {
    if (m_sessao)
        return;
    DispositivosDeVoz d = criarDispositivosDeVoz();
    auto* sessao =
        new SessaoVoz(std::move(abrir), std::move(d.microfone), std::move(d.altoFalante));
    sessao->aoPedido = [this, aoPedido = std::move(aoPedido)](const QString& texto) {
        // Closing lets go of this very callback: nothing of it is used after that.
        const AoPedido seguir = aoPedido;
        const PedidoFalado pedido{
            .texto = texto,
            .nivel = Guardar::lerTextoJa(u"nivel"_s).value_or(u"auto"_s),
            .esforco =
                Guardar::lerTextoJa(u"esforco"_s).value_or(ConfigRemota::atual().esforcoPadrao())};
        rodarSolto(fechar(), u"voz"_s);
        if (seguir)
            seguir(pedido);
    };
    m_sessao = sessao;
    m_reabrir = std::move(reabrir);
    QWidget* foco = QApplication::focusWidget();
    m_focoAntes = foco && m_tela->isAncestorOf(foco) ? foco : nullptr;
    m_camada = new CamadaOrvi({.sessao = sessao,
                               .aoFechar = [this] { rodarSolto(fechar(), u"voz"_s); },
                               .aoTentarDeNovo =
                                   [this] {
                                       rodarSolto(
                                           [](Guarda<VozDaTela> voz) -> QCoro::Task<> {
                                               co_await voz->fechar();
                                               if (voz && voz->m_reabrir)
                                                   voz->m_reabrir();
                                           }(guarda(this)),
                                           u"voz"_s);
                                   },
                               .chaveTrabalhando = m_chaveTrabalhando},
                              m_tela);
    m_camada->setObjectName(u"camada"_s);
    m_camada->show();
    m_camada->raise();
    emit mudou();
    rodarSolto(sessao->iniciar(), u"voz"_s);
}

QCoro::Task<> VozDaTela::fechar() {
    QPointer<SessaoVoz> sessao = m_sessao.data();
    if (!sessao)
        co_return;
    m_sessao = nullptr;
    sessao->aoPedido = nullptr;
    bool devolver = false;
    if (CamadaOrvi* camada = m_camada) {
        m_camada = nullptr;
        devolver = camada->isAncestorOf(QApplication::focusWidget());
        camada->hide();
        camada->deleteLater();
    }
    QPointer<QWidget> antes = std::exchange(m_focoAntes, nullptr);
    emit mudou();
    // The focus back where it was (the microphone, usable again once told of the close), not
    // the screen's first stop, where the hidden overlay handed it.
    if (devolver && antes && antes->isVisible() && antes->isEnabled())
        antes->setFocus(Qt::OtherFocusReason);
    co_await _encerrar(sessao);
}
