/*
 * Builds a framed window that shows a proposed rules text beside a comparison text, both read-only
 * in a fixed-width font, with a summary above them and two buttons below. Each button records in
 * FAceito whether the proposal was taken and then closes the window, so Aceito() reports that
 * choice once the window has closed. Both clicks run their handlers through RunGuarded with this
 * window.
 */
#include "Corvane.SugestaoView.h"

#include "Corvane.Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Corvane {

TSugestaoView::TSugestaoView(QWidget* aOwner, const QString& aTexto, const QString& aArquivo, const QString& aResumo,
                             const QString& aComparacao)
    : TFramedView(QStringLiteral("SugestaoView"), aOwner) {
  SetPosition(TPosition::poOwnerFormCenter);
  resize(1100, 620);
  lblTitulo->setText(QStringLiteral("Regras de mascaramento sugeridas"));
  auto LLayout = new QVBoxLayout(pnlPrincipal);
  LLayout->setContentsMargins(14, 12, 14, 12);
  // Whether a rules file already exists at aArquivo picks the summary's last sentence: with one,
  // it points to the differences shown on the right; without one, it says there are no rules there
  // yet. Both end by saying that Salvar como... asks where to write.
  const bool LExiste = QFileInfo::exists(aArquivo);
  lblResumo = new TLabel(QStringLiteral("lblResumo"),
                         aResumo + QStringLiteral("\nCada regra vem depois do motivo; as colunas duvidosas ficam "
                                                  "comentadas (;). Revise antes de salvar: só as colunas das regras "
                                                  "são mascaradas.") +
                             (LExiste ? QStringLiteral("\nÀ direita, o que muda nas regras atuais, ") +
                                            QDir::toNativeSeparators(aArquivo) +
                                            QStringLiteral(". Salvar como... pergunta onde gravar.")
                                      : QStringLiteral("\nAinda não há regras em ") + QDir::toNativeSeparators(aArquivo) +
                                            QStringLiteral(". Salvar como... pergunta onde gravar.")),
                         pnlPrincipal);
  lblResumo->setWordWrap(true);
  LLayout->addWidget(lblResumo);
  mmoRegras = new QPlainTextEdit(pnlPrincipal);
  mmoRegras->setObjectName(QStringLiteral("mmoRegras"));
  mmoRegras->setReadOnly(true);
  // Without wrapping, each rule and each commented line stays on one line of the box, and long
  // lines scroll sideways.
  mmoRegras->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmoRegras->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mmoRegras->setPlainText(aTexto);
  mmoComparacao = new QPlainTextEdit(pnlPrincipal);
  mmoComparacao->setObjectName(QStringLiteral("mmoComparacao"));
  mmoComparacao->setReadOnly(true);
  mmoComparacao->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmoComparacao->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mmoComparacao->setPlainText(aComparacao);
  auto LLado = new QHBoxLayout;
  // Stretch factors 3 and 2 give the proposal about three fifths of the row's width and the
  // comparison about two fifths.
  LLado->addWidget(mmoRegras, 3);
  LLado->addWidget(mmoComparacao, 2);
  // Stretch 1 gives the row of text boxes the height that the summary and the buttons leave over.
  LLayout->addLayout(LLado, 1);
  btnDescartar = new QPushButton(QStringLiteral("Descartar"), pnlPrincipal);
  btnDescartar->setObjectName(QStringLiteral("btnDescartar"));
  btnSalvar = new QPushButton(QStringLiteral("Salvar como..."), pnlPrincipal);
  btnSalvar->setObjectName(QStringLiteral("btnSalvar"));
  auto LButtons = new QHBoxLayout;
  // The stretch pushes both buttons to the right edge.
  LButtons->addStretch();
  LButtons->addWidget(btnDescartar);
  LButtons->addWidget(btnSalvar);
  LLayout->addLayout(LButtons);
  connect(btnSalvar, &QPushButton::clicked, this, [this]() { RunGuarded(this, [this]() { btnSalvarClick(); }); });
  connect(btnDescartar, &QPushButton::clicked, this, [this]() { RunGuarded(this, [this]() { btnDescartarClick(); }); });
}

void TSugestaoView::btnSalvarClick() {
  // FAceito starts false, so closing the window any other way than through Salvar counts as
  // discarding.
  FAceito = true;
  close();
}

void TSugestaoView::btnDescartarClick() {
  FAceito = false;
  close();
}

}  // namespace Corvane
