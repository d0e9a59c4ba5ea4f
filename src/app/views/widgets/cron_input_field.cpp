#include "views/widgets/cron_input_field.h"

#include "views/widgets/simple_cron_config.h"

namespace orvale {

QString CronInputField::toReadableCron(const QString& expression) {
    if (expression.trimmed().isEmpty())
        return QString();
    const auto config = SimpleCronConfig::tryParse(expression);
    return config ? config->toReadableString() : expression;
}

} // namespace orvale
