/*
 * Maps each route to a factory that builds its screen, puts a screen inside the shell, and paints
 * a plain page showing its own name and key. Choosing a factory builds nothing: the widget is made
 * when the factory is called with a key, which only the two single-project routes read.
 */
#include "main/telas_do_roteador.h"

#include "dados/projetos.h"

#include "telas/casca/casca.h"
#include "telas/conta/conta.h"
#include "telas/lojas/lojas.h"
#include "telas/inicio/tela_inicio.h"
#include "telas/maquina/tela_maquina.h"
#include "telas/projeto/tela_projeto.h"
#include "telas/projeto_do_site/tela_projeto_do_site.h"
#include "telas/projetos/tela_projetos.h"
#include "telas/uso/uso.h"
#include "ui/controles/controle.h"
#include "ui/controles/tema.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The key is ignored and no parent is passed, so the caller must take ownership of the widget.
template <class T> TelasDoRoteador::Fabrica tela() {
    return [](const QString&) { return new T; };
}

} // namespace

// The one table to change when the real screens come in.
TelasDoRoteador::Fabrica TelasDoRoteador::fabrica(Rota rota) {
    switch (rota) {
    case Rota::inicio:
        return tela<TelaInicio>();
    case Rota::projetos:
        return tela<TelaProjetos>();
    case Rota::projeto:
        // The key is the project id; the shell opens this route only for a project it has.
        return [](const QString& chave) -> QWidget* {
            if (ProjetoLocalPtr projeto = Projetos::eu().porId(chave))
                return new TelaProjeto(std::move(projeto));
            // An id that finds no project gets the home screen, not null.
            return new TelaInicio;
        };
    case Rota::projetoDoSite:
        // The key is "site-<id>".
        return [](const QString& chave) -> QWidget* {
            // Everything after the first dash is parsed: "site-42" gives 42, while a key without a
            // dash or number gives 0.
            return new TelaProjetoDoSite(chave.section(u'-', 1).toLongLong());
        };
    case Rota::uso:
        return tela<TelaUso>();
    case Rota::maquina:
        return tela<TelaMaquina>();
    case Rota::lojas:
        return tela<TelaLojas>();
    case Rota::conta:
        return tela<TelaConta>();
    }
    // Reached only by a value outside the cases above.
    return tela<TelaInicio>();
}

QWidget* TelasDoRoteador::casca(QWidget* tela) {
    return new Casca(tela);
}

TelaProvisoria::TelaProvisoria(const QString& nome, const QString& chave, QWidget* pai)
    : QWidget(pai), m_chave(chave) {
    // The object name is also the text that paintEvent draws.
    setObjectName(nome);
}

void TelaProvisoria::paintEvent(QPaintEvent*) {
    const Cores& c = Tema::de(this);
    QPainter p(this);
    p.fillRect(rect(), c.fundo);
    p.setPen(c.texto3);
    p.setFont(fonteDosControles(14, 500, true));
    p.drawText(rect(), Qt::AlignCenter,
               m_chave.isEmpty() ? objectName() : objectName() + u" · "_s + m_chave);
}
