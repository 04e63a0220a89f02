# Ruby sample
require 'json'

module Shapes
  class Circle < Base
    attr_reader :radius
    PI = 3.14159

    def initialize(radius = 1.0)
      @radius = radius
      @@count ||= 0
      $global = :symbol
    end

    def area
      PI * @radius ** 2
    end

    def to_s
      "Circle(#{@radius}) %s" % [name]
    end
  end
end

text = <<~HEREDOC
  Indented heredoc with #{interpolation}
  second line
HEREDOC

[1, 2, 3].each do |n|
  puts n if n.even? && !n.zero?
end
pattern = /\d+(?<name>\w+)/i
hash = { key: 'value', "other" => nil, 'x' => true }
